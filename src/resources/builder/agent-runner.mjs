// Runs one agent request through the SDK and prints its messages as JSON lines.
// Usage: node runner.mjs <launch file>; the prompt comes on standard input.
import { readFileSync, rmSync } from "node:fs";
import { pathToFileURL } from "node:url";

const launchPath = process.argv[2];
const launch = JSON.parse(readFileSync(launchPath, "utf8"));
rmSync(launchPath, { force: true });
const { query } = await import(pathToFileURL(launch.sdk).href);

let prompt = "";
process.stdin.setEncoding("utf8");
for await (const chunk of process.stdin) prompt += chunk;

const list = (value) => value.split(/[\s,]+/).filter((piece) => piece !== "");
const options = {
  cwd: process.cwd(),
  env: process.env,
  pathToClaudeCodeExecutable: launch.claude,
  extraArgs: {},
};

const args = launch.args;
for (let i = 0; i < args.length; i++) {
  const arg = args[i];
  switch (arg) {
    case "-p":
    case "--verbose":
      break;
    case "--output-format":
      i++;
      break;
    case "--setting-sources":
      options.settingSources = list(args[++i]);
      break;
    case "--permission-mode":
      options.permissionMode = args[++i];
      break;
    case "--tools":
      options.tools = list(args[++i]);
      break;
    case "--allowedTools":
      options.allowedTools = list(args[++i]);
      break;
    case "--disallowedTools":
      options.disallowedTools = [];
      while (i + 1 < args.length && !args[i + 1].startsWith("--")) options.disallowedTools.push(args[++i]);
      break;
    case "--resume":
      options.resume = args[++i];
      break;
    case "--model":
      options.model = args[++i];
      break;
    case "--append-system-prompt-file":
      options.systemPrompt = { type: "preset", preset: "claude_code", append: readFileSync(args[++i], "utf8") };
      break;
    default:
      if (arg.startsWith("--")) {
        const next = args[i + 1];
        if (next !== undefined && !next.startsWith("--")) {
          options.extraArgs[arg.slice(2)] = next;
          i++;
        } else {
          options.extraArgs[arg.slice(2)] = null;
        }
      }
  }
}

try {
  for await (const message of query({ prompt, options })) process.stdout.write(JSON.stringify(message) + "\n");
} catch (error) {
  const text = error && typeof error.message === "string" ? error.message : String(error);
  const line = { type: "result", subtype: "error_during_execution", is_error: true, result: text };
  process.stdout.write(JSON.stringify(line) + "\n");
  process.exitCode = 1;
}
