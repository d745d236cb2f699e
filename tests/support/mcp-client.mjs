// A real MCP client against the test server: reads the server's address from
// the mcp.json given, then initialises, pings, lists the tools and calls the
// tools of the JSON list given third ([{name, arguments}]), else two.
// Prints one JSON report; every HTTP exchange is in its "http" list.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const [configPath, peersFolder, callsJSON] = process.argv.slice(2);
const calls = callsJSON ? JSON.parse(callsJSON) : [
    { name: 'eval', arguments: { js: 'return 1' } },
    { name: 'fails', arguments: {} },
];
const require = createRequire(`${peersFolder}/package.json`);
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = require('@modelcontextprotocol/sdk/client/streamableHttp.js');

const report = { http: [] };
const recordingFetch = async (url, init) => {
    const response = await fetch(url, init);
    report.http.push({ method: init?.method ?? 'GET', status: response.status });
    return response;
};

const url = new URL(JSON.parse(readFileSync(configPath, 'utf8')).mcpServers.app.url);
const client = new Client({ name: 'zelkai-tests', version: '1.0.0' });
const transport = new StreamableHTTPClientTransport(url, { fetch: recordingFetch });
try {
    await client.connect(transport);
    report.serverInfo = client.getServerVersion();
    report.ping = await client.ping();
    report.tools = (await client.listTools()).tools;
    report.calls = [];
    for (const call of calls)
        report.calls.push(await client.callTool(call));
    await client.close();
} catch (error) {
    report.error = String(error?.stack ?? error);
}
console.log(JSON.stringify(report));
