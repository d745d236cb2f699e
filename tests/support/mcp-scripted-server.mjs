// A stand-in MCP server over standard input and output that answers as its
// script says, byte for byte. The one argument is a JSON object from method
// name to a list of steps: {"write": text} writes the text as it is ("{id}"
// becomes the request's id), {"pause": ms} waits, {"flood": bytes} writes
// that many bytes with no line feed, {"repeat": [text, count]} writes the
// text that many times, {"exit": code} ends the process.
// A method without steps gets no answer.
import { createInterface } from 'node:readline';

const script = JSON.parse(process.argv[2] ?? '{}');
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const write = (text) => new Promise((resolve) => process.stdout.write(text, resolve));

let turn = Promise.resolve();
createInterface({ input: process.stdin }).on('line', (line) => {
    let message;
    try {
        message = JSON.parse(line);
    } catch {
        return;
    }
    const steps = script[message.method] ?? [];
    turn = turn.then(async () => {
        for (const step of steps) {
            if ('write' in step)
                await write(step.write.replaceAll('{id}', String(message.id)));
            if ('pause' in step)
                await pause(step.pause);
            if ('flood' in step)
                for (let left = step.flood; left > 0; left -= 1 << 20)
                    await write('x'.repeat(Math.min(left, 1 << 20)));
            if ('repeat' in step) {
                const [text, count] = step.repeat;
                for (let left = count; left > 0; left -= 65536)
                    await write(text.repeat(Math.min(left, 65536)));
            }
            if ('exit' in step)
                process.exit(step.exit);
        }
    });
});
