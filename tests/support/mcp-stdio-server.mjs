// A real MCP server over standard input and output, made with the pinned SDK.
// Arguments: the npm folder holding the SDK, then a file to which every byte
// the server reads is appended. Tools: echo, add, slow (answers after the
// given seconds), exit (ends the process mid-call), helper (starts a
// long-running child process of its own and answers its pid) and detached
// (the same in a session of its own, as setsid starts it).
import { createRequire } from 'node:module';
import { appendFileSync } from 'node:fs';
import { spawn } from 'node:child_process';

const [peersFolder, logPath] = process.argv.slice(2);
const require = createRequire(`${peersFolder}/package.json`);
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StdioServerTransport } = require('@modelcontextprotocol/sdk/server/stdio.js');
const { z } = require('zod');

if (logPath)
    process.stdin.on('data', (chunk) => appendFileSync(logPath, chunk));

const server = new McpServer({ name: 'test-tools', version: '1.0.0' });
const text = (value) => ({ content: [{ type: 'text', text: String(value) }] });
server.registerTool('echo', { description: 'Answers its text', inputSchema: { text: z.string() } },
    async ({ text: said }) => text(said));
server.registerTool('add', { description: 'Adds two numbers', inputSchema: { a: z.number(), b: z.number() } },
    async ({ a, b }) => text(a + b));
server.registerTool('slow', { description: 'Answers after some seconds', inputSchema: { seconds: z.number() } },
    async ({ seconds }) => {
        await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
        return text(`slept ${seconds}`);
    });
server.registerTool('exit', { description: 'Ends the server' }, async () => process.exit(3));
server.registerTool('helper', { description: 'Starts a child process' }, async () => {
    const child = spawn('sleep', ['600'], { stdio: 'ignore' });
    return text(child.pid);
});
server.registerTool('detached', { description: 'Starts a child process in a session of its own' }, async () => {
    const child = spawn('sleep', ['600'], { stdio: 'ignore', detached: true });
    child.unref();
    return text(child.pid);
});
await server.connect(new StdioServerTransport());
