// A real OAuth authorization server for the sign-in tests: the pinned MCP
// SDK's authorization router with an in-memory provider that approves every
// request at once, checks PKCE, and refreshes tokens (a used refresh token is
// spent). One client is known: "zelkai-tests" with the secret "test-secret",
// for loopback redirects to /callback on any port. GET /api/me needs a live
// access token. POST /test/expire ends every access token now; POST
// /test/lifetime?seconds=N sets the lifetime of the tokens issued next; GET
// /test/log lists the grants handed out. Prints {"port": N} once it listens.
import { createRequire } from 'node:module';
import { randomUUID } from 'node:crypto';

const [peersFolder] = process.argv.slice(2);
const require = createRequire(`${peersFolder}/package.json`);
const express = require('express');
const { mcpAuthRouter } = require('@modelcontextprotocol/sdk/server/auth/router.js');
const { requireBearerAuth } = require('@modelcontextprotocol/sdk/server/auth/middleware/bearerAuth.js');
const { InvalidGrantError, InvalidTokenError } = require('@modelcontextprotocol/sdk/server/auth/errors.js');

const client = {
    client_id: 'zelkai-tests',
    client_secret: 'test-secret',
    redirect_uris: ['http://127.0.0.1/callback'],
    token_endpoint_auth_method: 'client_secret_post',
};
const codes = new Map(); // code → {clientId, challenge, redirectUri}
const accessTokens = new Map(); // token → {clientId, expiresAt}
const refreshTokens = new Map(); // token → clientId
const log = [];
let lifetime = 3600;

function issue(clientId, grant) {
    const access = `at-${randomUUID()}`;
    const refresh = `rt-${randomUUID()}`;
    accessTokens.set(access, { clientId, expiresAt: Math.floor(Date.now() / 1000) + lifetime });
    refreshTokens.set(refresh, clientId);
    log.push({ grant, access, refresh, lifetime });
    return { access_token: access, token_type: 'bearer', expires_in: lifetime, refresh_token: refresh };
}

const provider = {
    clientsStore: { getClient: async (id) => (id === client.client_id ? client : undefined) },
    async authorize(asking, params, res) {
        const code = `code-${randomUUID()}`;
        codes.set(code, { clientId: asking.client_id, challenge: params.codeChallenge, redirectUri: params.redirectUri });
        const target = new URL(params.redirectUri);
        target.searchParams.set('code', code);
        if (params.state !== undefined)
            target.searchParams.set('state', params.state);
        res.redirect(302, target.href);
    },
    async challengeForAuthorizationCode(asking, code) {
        const entry = codes.get(code);
        if (!entry || entry.clientId !== asking.client_id)
            throw new InvalidGrantError('unknown code');
        return entry.challenge;
    },
    async exchangeAuthorizationCode(asking, code, verifier, redirectUri) {
        const entry = codes.get(code);
        if (!entry || entry.clientId !== asking.client_id)
            throw new InvalidGrantError('unknown code');
        if (redirectUri !== entry.redirectUri)
            throw new InvalidGrantError('redirect_uri differs');
        codes.delete(code);
        return issue(asking.client_id, 'authorization_code');
    },
    async exchangeRefreshToken(asking, refreshToken) {
        if (refreshTokens.get(refreshToken) !== asking.client_id)
            throw new InvalidGrantError('unknown refresh token');
        refreshTokens.delete(refreshToken);
        return issue(asking.client_id, 'refresh_token');
    },
    async verifyAccessToken(token) {
        const entry = accessTokens.get(token);
        if (!entry)
            throw new InvalidTokenError('unknown token');
        return { token, clientId: entry.clientId, scopes: [], expiresAt: entry.expiresAt };
    },
};

const app = express();
const server = app.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    const issuerUrl = new URL(`http://127.0.0.1:${port}`);
    app.use(mcpAuthRouter({
        provider,
        issuerUrl,
        authorizationOptions: { rateLimit: false },
        tokenOptions: { rateLimit: false },
        clientRegistrationOptions: { rateLimit: false },
        revocationOptions: { rateLimit: false },
    }));
    app.get('/api/me', requireBearerAuth({ verifier: provider }), (req, res) => {
        res.json({ me: 'person', token: req.auth.token });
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
    app.get('/test/log', (req, res) => res.json(log));
    console.log(JSON.stringify({ port }));
});
