// A real MCP server over Streamable HTTP on https, made with the pinned SDK:
// sessions kept by id (an unknown id gets 404), a tool "echo", and, unless
// the mode is "open", the SDK's bearer check with resource metadata and its
// authorization router with an in-memory provider that approves at once,
// registers clients, checks PKCE and refreshes tokens (a used refresh token
// is spent). Arguments: the npm folder holding the SDK, the certificate and
// key files, and the mode: "open", "client_secret_post" or
// "client_secret_basic" (the one token endpoint authentication offered; a
// client registered for HTTP Basic must use it). Test controls: POST
// /test/restart forgets every session; POST /test/expire ends every access
// token now; POST /test/lifetime?seconds=N sets the lifetime of the tokens
// issued next; POST /test/json?on=true|false makes later sessions answer
// with JSON rather than event streams; GET /test/log lists what was asked.
// Prints {"port": N} once it listens.
import { createRequire } from 'node:module';
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import https from 'node:https';

const [peersFolder, certFile, keyFile, mode = 'client_secret_post'] = process.argv.slice(2);
const require = createRequire(`${peersFolder}/package.json`);
const express = require('express');
const { z } = require('zod');
const { McpServer } = require('@modelcontextprotocol/sdk/server/mcp.js');
const { StreamableHTTPServerTransport } = require('@modelcontextprotocol/sdk/server/streamableHttp.js');
const { isInitializeRequest } = require('@modelcontextprotocol/sdk/types.js');
const { mcpAuthRouter, getOAuthProtectedResourceMetadataUrl } = require('@modelcontextprotocol/sdk/server/auth/router.js');
const { requireBearerAuth } = require('@modelcontextprotocol/sdk/server/auth/middleware/bearerAuth.js');
const { InvalidGrantError, InvalidTokenError } = require('@modelcontextprotocol/sdk/server/auth/errors.js');

const log = { authorize: [], token: [], mcp: [], registered: [] };
const clients = new Map();
const codes = new Map(); // code → {clientId, challenge, redirectUri}
const accessTokens = new Map(); // token → {clientId, expiresAt}
const refreshTokens = new Map(); // token → clientId
const transports = new Map(); // session id → transport
let lifetime = 3600;
let jsonResponses = false;

function issue(clientId, grant, resource) {
    const access = `at-${randomUUID()}`;
    const refresh = `rt-${randomUUID()}`;
    accessTokens.set(access, { clientId, expiresAt: Math.floor(Date.now() / 1000) + lifetime });
    refreshTokens.set(refresh, clientId);
    log.token.push({ grant, clientId, resource: resource?.href ?? null, lifetime });
    return { access_token: access, token_type: 'bearer', expires_in: lifetime, refresh_token: refresh };
}

const provider = {
    clientsStore: {
        getClient: async (id) => clients.get(id),
        registerClient: async (client) => {
            clients.set(client.client_id, client);
            log.registered.push(client);
            return client;
        },
    },
    async authorize(client, params, res) {
        const code = `code-${randomUUID()}`;
        codes.set(code, { clientId: client.client_id, challenge: params.codeChallenge, redirectUri: params.redirectUri });
        log.authorize.push({ clientId: client.client_id, resource: params.resource?.href ?? null, scopes: params.scopes ?? [] });
        const target = new URL(params.redirectUri);
        target.searchParams.set('code', code);
        if (params.state !== undefined)
            target.searchParams.set('state', params.state);
        res.redirect(302, target.href);
    },
    async challengeForAuthorizationCode(client, code) {
        const entry = codes.get(code);
        if (!entry || entry.clientId !== client.client_id)
            throw new InvalidGrantError('unknown code');
        return entry.challenge;
    },
    async exchangeAuthorizationCode(client, code, verifier, redirectUri, resource) {
        const entry = codes.get(code);
        if (!entry || entry.clientId !== client.client_id)
            throw new InvalidGrantError('unknown code');
        if (redirectUri !== entry.redirectUri)
            throw new InvalidGrantError('redirect_uri differs');
        codes.delete(code);
        return issue(client.client_id, 'authorization_code', resource);
    },
    async exchangeRefreshToken(client, refreshToken, scopes, resource) {
        if (refreshTokens.get(refreshToken) !== client.client_id)
            throw new InvalidGrantError('unknown refresh token');
        refreshTokens.delete(refreshToken);
        return issue(client.client_id, 'refresh_token', resource);
    },
    async verifyAccessToken(token) {
        const entry = accessTokens.get(token);
        if (!entry)
            throw new InvalidTokenError('unknown token');
        return { token, clientId: entry.clientId, scopes: [], expiresAt: entry.expiresAt };
    },
};

function mcpServer() {
    const server = new McpServer({ name: 'web-tools', version: '1.0.0' });
    server.registerTool('echo', { description: 'Answers its text', inputSchema: { text: z.string() } },
        async ({ text }) => ({ content: [{ type: 'text', text }] }));
    return server;
}

const app = express();
const listener = https.createServer({ cert: readFileSync(certFile), key: readFileSync(keyFile) }, app);
listener.listen(0, '127.0.0.1', () => {
    const { port } = listener.address();
    const issuerUrl = new URL(`https://127.0.0.1:${port}/`);
    const mcpUrl = new URL(`https://127.0.0.1:${port}/mcp`);
    const guards = [];
    if (mode !== 'open') {
        // The router's own metadata offers "none" too; this server offers one method only.
        app.get('/.well-known/oauth-authorization-server', (req, res) => res.json({
            issuer: issuerUrl.href,
            authorization_endpoint: new URL('/authorize', issuerUrl).href,
            token_endpoint: new URL('/token', issuerUrl).href,
            registration_endpoint: new URL('/register', issuerUrl).href,
            response_types_supported: ['code'],
            grant_types_supported: ['authorization_code', 'refresh_token'],
            code_challenge_methods_supported: ['S256'],
            token_endpoint_auth_methods_supported: [mode],
        }));
        // HTTP Basic becomes the form fields the router reads; a Basic client must use it.
        app.use('/token', express.urlencoded({ extended: false }), (req, res, next) => {
            const header = req.headers.authorization ?? '';
            if (header.startsWith('Basic ')) {
                const [id, secret] = Buffer.from(header.slice(6), 'base64').toString().split(':').map(decodeURIComponent);
                req.body.client_id = id;
                req.body.client_secret = secret;
            } else if (clients.get(req.body?.client_id)?.token_endpoint_auth_method === 'client_secret_basic') {
                res.status(401).json({ error: 'invalid_client', error_description: 'use HTTP Basic' });
                return;
            }
            next();
        });
        app.use(mcpAuthRouter({
            provider,
            issuerUrl,
            resourceServerUrl: mcpUrl,
            resourceName: 'Web Tools',
            authorizationOptions: { rateLimit: false },
            tokenOptions: { rateLimit: false },
            clientRegistrationOptions: { rateLimit: false },
            revocationOptions: { rateLimit: false },
        }));
        guards.push(requireBearerAuth({ verifier: provider, resourceMetadataUrl: getOAuthProtectedResourceMetadataUrl(mcpUrl) }));
    }
    app.post('/mcp', express.json(), ...guards, async (req, res) => {
        const session = req.headers['mcp-session-id'];
        log.mcp.push({ method: req.body?.method ?? null, id: req.body?.id ?? null, session: session ?? null });
        let transport;
        if (session) {
            transport = transports.get(session);
            if (!transport) {
                res.status(404).json({ jsonrpc: '2.0', error: { code: -32001, message: 'Session not found' }, id: null });
                return;
            }
        } else if (isInitializeRequest(req.body)) {
            transport = new StreamableHTTPServerTransport({
                sessionIdGenerator: () => randomUUID(),
                enableJsonResponse: jsonResponses,
                onsessioninitialized: (id) => transports.set(id, transport),
            });
            await mcpServer().connect(transport);
        } else {
            res.status(400).json({ jsonrpc: '2.0', error: { code: -32000, message: 'No session' }, id: null });
            return;
        }
        await transport.handleRequest(req, res, req.body);
    });
    app.post('/test/restart', async (req, res) => {
        const closing = [...transports.values()];
        transports.clear();
        await Promise.all(closing.map((transport) => transport.close()));
        res.json({ closed: closing.length });
    });
    app.post('/test/expire', (req, res) => {
        for (const entry of accessTokens.values())
            entry.expiresAt = Math.floor(Date.now() / 1000) - 1;
        res.json({ expired: accessTokens.size });
    });
    app.post('/test/lifetime', (req, res) => {
        lifetime = Number(req.query.seconds);
        res.json({ lifetime });
    });
    app.post('/test/json', (req, res) => {
        jsonResponses = req.query.on === 'true';
        res.json({ jsonResponses });
    });
    app.get('/test/log', (req, res) => res.json(log));
    console.log(JSON.stringify({ port }));
});
