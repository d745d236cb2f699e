#include "connections/MCPWeb.h"
#include "core/HttpClient.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"
#include "support/TlsLoopbackServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

namespace {

using connections::MCPWeb;
using connections::OAuthSignIn;
using nlohmann::json;
using Kind = MCPWeb::ProbeOutcome::Kind;

// An https server whose every path answers what the test put there (404
// otherwise), and which keeps the paths and bodies it was asked for.
class MetadataServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string type = "application/json";
        std::string wwwAuthenticate;
    };

    explicit MetadataServer(const test::TestCertificates& certificates)
        : m_tls(certificates)
    {
        auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            m_asked.push_back(request.method + " " + request.target);
            m_bodies.push_back(request.body);
            auto found = m_answers.find(request.path);
            if (found == m_answers.end()) {
                response.status = 404;
                return;
            }
            response.status = found->second.status;
            if (!found->second.wwwAuthenticate.empty())
                response.set_header("WWW-Authenticate", found->second.wwwAuthenticate);
            if (!found->second.body.empty())
                response.set_content(found->second.body, found->second.type);
        };
        m_tls.server().Get(".*", answer);
        m_tls.server().Post(".*", answer);
        m_tls.start();
    }

    std::string url(const std::string& path = "") const { return m_tls.address() + path; }
    void put(const std::string& path, Answer answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers[path] = std::move(answer);
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_answers.clear();
        m_asked.clear();
        m_bodies.clear();
    }
    std::vector<std::string> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    std::vector<std::string> bodies() const
    {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::vector<std::string> m_asked;
    std::vector<std::string> m_bodies;
    test::TlsLoopbackServer m_tls; // last: stops first
};

struct MCPWebTest : testing::Test {
    test::TestEnvironment env;
    test::TestCertificates certificates { env.home.path() / "tls" };
    MetadataServer server { certificates };

    void SetUp() override { env.home.setVariable(core::HttpClient::kExtraCAFileVariable, certificates.caFile.string()); }

    MCPWeb::ProbeOutcome probe(const std::string& address)
    {
        std::optional<MCPWeb::ProbeOutcome> outcome;
        MCPWeb::probe(address, [&outcome](MCPWeb::ProbeOutcome answer) {
            EXPECT_FALSE(outcome.has_value()) << "answered twice";
            outcome = std::move(answer);
        });
        EXPECT_TRUE(env.loop.runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
        return outcome.value_or(MCPWeb::ProbeOutcome { Kind::Failure, "never answered", {} });
    }
    OAuthSignIn::Registration registerClient(const std::string& address, const std::vector<std::string>& methods)
    {
        std::optional<OAuthSignIn::Registration> outcome;
        MCPWeb::registerClient(address, "http://127.0.0.1:4242/callback", methods, [&outcome](OAuthSignIn::Registration answer) {
            EXPECT_FALSE(outcome.has_value()) << "answered twice";
            outcome = std::move(answer);
        });
        EXPECT_TRUE(env.loop.runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
        return outcome.value_or(OAuthSignIn::Registration { std::nullopt, std::nullopt, "never answered" });
    }
    // Authorization server metadata for the issuer, with both endpoints and registration.
    json authorizationServer(const std::string& issuer) const
    {
        return json { { "issuer", issuer }, { "authorization_endpoint", server.url("/authorize") }, { "token_endpoint", server.url("/token") },
            { "registration_endpoint", server.url("/register") }, { "token_endpoint_auth_methods_supported", { "client_secret_basic" } },
            { "scopes_supported", { "never-read" } } };
    }
};

TEST_F(MCPWebTest, TheProbeTellsOpenServersFromOthers)
{
    struct Case {
        int status;
        Kind kind;
        std::string failure;
    } cases[] = {
        { 200, Kind::Open, "" },
        { 202, Kind::Open, "" },
        { 403, Kind::Failure, server.url("/mcp?x=1") + " isn't an MCP server (403)" },
        { 500, Kind::Failure, server.url("/mcp?x=1") + " isn't an MCP server (500)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.clear();
        server.put("/mcp", { c.status, "whatever" });
        auto outcome = probe(server.url("/mcp?x=1"));
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.failure, c.failure);
        // Only the initialize request, with no token: nothing else is sent.
        ASSERT_EQ(server.asked(), (std::vector<std::string> { "POST /mcp?x=1" }));
        auto body = json::parse(server.bodies().front());
        EXPECT_EQ(body["method"], "initialize");
        EXPECT_EQ(body["id"], 0);
    }
    auto silent = probe("https://127.0.0.1:1/mcp");
    EXPECT_EQ(silent.kind, Kind::Failure);
    EXPECT_TRUE(silent.failure.starts_with("127.0.0.1 didn't answer: ")) << silent.failure;
    EXPECT_GT(silent.failure.size(), std::string("127.0.0.1 didn't answer: ").size());
}

TEST_F(MCPWebTest, DiscoveryFindsTheAuthorizationServerAndChecksWhatItSays)
{
    const auto origin = server.url();
    const auto metadataOf = [&](const std::string& issuer) { return authorizationServer(issuer).dump(); };
    const auto resourceMetadata = [&](json extra) {
        json document = { { "resource", server.url("/mcp") }, { "authorization_servers", { origin + "/t1" } },
            { "scopes_supported", { "read", "write" } }, { "resource_name", "Docs" } };
        if (extra.is_object())
            document.update(extra);
        return document.dump();
    };
    struct Case {
        const char* label;
        std::string server; // probed address
        std::string wwwAuthenticate;
        std::map<std::string, MetadataServer::Answer> documents;
        std::vector<std::string> asked; // after the probe's POST
        std::string failure; // empty: a sign-in
        std::string resource;
        std::vector<std::string> scopes;
        std::optional<std::string> name;
        std::optional<std::string> registration;
    };
    const std::string wellKnownMCP = "/.well-known/oauth-protected-resource/mcp";
    const std::string tenant8414 = "/.well-known/oauth-authorization-server/t1";
    const Case cases[] = {
        { "quoted resource_metadata, tenant issuer", server.url("/mcp"),
            "Bearer error=\"invalid_token\", resource_metadata=\"" + server.url("/custom/prm?a=1") + "\"",
            { { "/custom/prm", { 200, resourceMetadata({}) } }, { tenant8414, { 200, metadataOf(origin + "/t1") } } },
            { "GET /custom/prm?a=1", "GET " + tenant8414 }, "", server.url("/mcp"), { "read", "write" }, "Docs", server.url("/register") },
        { "unquoted resource_metadata falls back to the well-known address", server.url("/mcp?session=1#top"),
            "Bearer resource_metadata=" + server.url("/custom/prm"),
            { { wellKnownMCP, { 200, resourceMetadata({}) } }, { tenant8414, { 200, metadataOf(origin + "/t1") } } },
            { "GET " + wellKnownMCP, "GET " + tenant8414 }, "", server.url("/mcp"), { "read", "write" }, "Docs", server.url("/register") },
        { "a server at the root, no resource metadata: the fallback issuer keeps the port", server.url("/"), "Bearer",
            { { "/.well-known/oauth-authorization-server", { 200, metadataOf(origin) } } },
            { "GET /.well-known/oauth-protected-resource", "GET /.well-known/oauth-authorization-server" }, "", server.url("/"), {}, std::nullopt,
            server.url("/register") },
        { "tenant issuer without an RFC 8414 document: the OpenID configuration", server.url("/mcp"), "",
            { { wellKnownMCP, { 200, resourceMetadata({}) } }, { "/t1/.well-known/openid-configuration", { 200, metadataOf(origin + "/t1") } } },
            { "GET " + wellKnownMCP, "GET " + tenant8414, "GET /t1/.well-known/openid-configuration" }, "", server.url("/mcp"), { "read", "write" },
            "Docs", server.url("/register") },
        { "an RFC 8414 document naming another issuer counts as missing", server.url("/mcp"), "",
            { { wellKnownMCP, { 200, resourceMetadata({}) } }, { tenant8414, { 200, metadataOf("https://elsewhere.example/t1") } } },
            { "GET " + wellKnownMCP, "GET " + tenant8414, "GET /t1/.well-known/openid-configuration" }, "127.0.0.1 doesn't say how to sign in" },
        { "no token endpoint", server.url("/mcp"), "",
            { { wellKnownMCP, { 200, resourceMetadata({}) } },
                { tenant8414, { 200, json { { "issuer", origin + "/t1" }, { "authorization_endpoint", server.url("/authorize") } }.dump() } } },
            { "GET " + wellKnownMCP, "GET " + tenant8414 }, "127.0.0.1 doesn't say how to sign in" },
        { "an authorization endpoint over http", server.url("/mcp"), "",
            { { wellKnownMCP, { 200, resourceMetadata({}) } },
                { tenant8414, { 200, json { { "issuer", origin + "/t1" }, { "authorization_endpoint", "http://127.0.0.1/authorize" },
                                          { "token_endpoint", server.url("/token") } }.dump() } } },
            { "GET " + wellKnownMCP, "GET " + tenant8414 }, "127.0.0.1 doesn't say how to sign in" },
        { "an issuer over http is not asked", server.url("/mcp"), "",
            { { wellKnownMCP, { 200, resourceMetadata({ { "authorization_servers", { "http://127.0.0.1:9/t1" } } }) } } },
            { "GET " + wellKnownMCP }, "127.0.0.1 doesn't say how to sign in" },
        { "an HTML page for resource metadata, and a registration over http", server.url("/mcp"), "",
            { { wellKnownMCP, { 200, "<html>hi</html>", "text/html" } },
                { "/.well-known/oauth-authorization-server",
                    { 200, json { { "issuer", origin }, { "authorization_endpoint", server.url("/authorize") }, { "token_endpoint", server.url("/token") },
                               { "registration_endpoint", "http://127.0.0.1/register" } }.dump() } } },
            { "GET " + wellKnownMCP, "GET /.well-known/oauth-authorization-server" }, "", server.url("/mcp"), {}, std::nullopt, std::nullopt },
        { "a resource on another origin is not taken", server.url("/mcp"), "",
            { { wellKnownMCP, { 200, resourceMetadata({ { "resource", "https://elsewhere.example/mcp" }, { "scopes_supported", { "a", 1 } } }) } },
                { tenant8414, { 200, metadataOf(origin + "/t1") } } },
            { "GET " + wellKnownMCP, "GET " + tenant8414 }, "", server.url("/mcp"), {}, "Docs", server.url("/register") },
        { "no resource and an empty list of authorization servers", server.url("/mcp?q=1"), "",
            { { wellKnownMCP, { 200, json { { "authorization_servers", json::array() }, { "resource_name", 5 } }.dump() } },
                { "/.well-known/oauth-authorization-server", { 200, metadataOf(origin + "/") } } },
            { "GET " + wellKnownMCP, "GET /.well-known/oauth-authorization-server" }, "", server.url("/mcp"), {}, std::nullopt, server.url("/register") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.clear();
        auto probed = c.server.substr(origin.size());
        server.put(probed.substr(0, probed.find_first_of("?#")), { 401, "", "application/json", c.wwwAuthenticate });
        for (const auto& [path, answer] : c.documents)
            server.put(path, answer);
        auto outcome = probe(c.server);
        auto asked = server.asked();
        ASSERT_FALSE(asked.empty());
        asked.erase(asked.begin());
        EXPECT_EQ(asked, c.asked);
        if (!c.failure.empty()) {
            EXPECT_EQ(outcome.kind, Kind::Failure);
            EXPECT_EQ(outcome.failure, c.failure);
            continue;
        }
        ASSERT_EQ(outcome.kind, Kind::SignIn) << outcome.failure;
        const auto& signIn = outcome.signIn;
        EXPECT_EQ(signIn.authorize, server.url("/authorize"));
        EXPECT_EQ(signIn.token, server.url("/token"));
        EXPECT_EQ(signIn.registration, c.registration);
        EXPECT_EQ(signIn.resource, c.resource);
        EXPECT_EQ(signIn.scopes, c.scopes);
        EXPECT_EQ(signIn.name, c.name);
    }
}

TEST_F(MCPWebTest, TheWellKnownResourceMetadataAddress)
{
    struct Case {
        std::string header;
        std::string server;
        std::optional<std::string> address;
    } cases[] = {
        { "", "https://h.example/mcp", "https://h.example/.well-known/oauth-protected-resource/mcp" },
        { "", "https://h.example:8443/a/mcp/?x=1#f", "https://h.example:8443/.well-known/oauth-protected-resource/a/mcp" },
        { "", "https://h.example", "https://h.example/.well-known/oauth-protected-resource" },
        { "Bearer resource_metadata=\"https://m.example/prm\", resource_metadata=\"https://other/\"", "https://h.example/mcp",
            "https://m.example/prm" },
        { "Bearer resource_metadata=\"\"", "https://h.example/", "https://h.example/.well-known/oauth-protected-resource" },
        { "Bearer RESOURCE_METADATA=\"https://m.example/prm\"", "https://h.example/mcp", "https://h.example/.well-known/oauth-protected-resource/mcp" },
        { "", "not an address", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MCPWeb::resourceMetadataAddress(c.header, c.server), c.address) << c.header << " " << c.server;
}

TEST_F(MCPWebTest, RegistrationAsksForAMethodAndReadsTheAnswer)
{
    struct Method {
        std::vector<std::string> offered;
        std::string chosen;
    } methods[] = {
        { {}, "none" },
        { { "client_secret_basic", "client_secret_post" }, "client_secret_post" },
        { { "client_secret_basic", "none" }, "none" },
        { { "private_key_jwt" }, "private_key_jwt" },
        { { "client_secret_basic" }, "client_secret_basic" },
    };
    for (const auto& m : methods)
        EXPECT_EQ(MCPWeb::authenticationMethod(m.offered), m.chosen);

    struct Case {
        const char* name;
        MetadataServer::Answer answer;
        std::vector<std::string> methods;
        std::optional<std::string> clientId;
        std::optional<std::string> clientSecret;
        std::optional<std::string> failure;
        bool basic = false;
    } cases[] = {
        { "201 with a client id and more", { 201, R"({"client_id":"c1","client_secret":"s1","extra":[1]})" }, { "client_secret_post" }, "c1", "s1",
            std::nullopt },
        { "a public client", { 201, R"({"client_id":"c2","client_secret":7})" }, {}, "c2", std::nullopt, std::nullopt },
        { "a client for HTTP Basic", { 201, R"({"client_id":"c3","client_secret":"s3"})" }, { "client_secret_basic" }, "c3", "s3", std::nullopt, true },
        { "the server settles on HTTP Basic", { 201, R"({"client_id":"c4","client_secret":"s4","token_endpoint_auth_method":"client_secret_basic"})" },
            { "client_secret_post" }, "c4", "s4", std::nullopt, true },
        { "an error code alone", { 400, R"({"error":"invalid_redirect_uri"})" }, {}, std::nullopt, std::nullopt,
            "the registration failed: invalid_redirect_uri" },
        { "a description first", { 400, R"({"error":"invalid_client_metadata","error_description":"bad name"})" }, {}, std::nullopt, std::nullopt,
            "the registration failed: bad name" },
        { "an error that is a number", { 400, R"({"error":42})" }, {}, std::nullopt, std::nullopt, "the registration failed: 42" },
        { "no client id", { 200, R"({"client_id":5})" }, {}, std::nullopt, std::nullopt, "the registration failed: no client id" },
        { "an HTML page", { 502, "<html>bad gateway</html>", "text/html" }, {}, std::nullopt, std::nullopt, "the registration didn't answer: " },
        { "no body", { 204, "" }, {}, std::nullopt, std::nullopt, "the registration didn't answer: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear();
        server.put("/register", c.answer);
        auto outcome = registerClient(server.url("/register"), c.methods);
        EXPECT_EQ(outcome.clientId, c.clientId);
        EXPECT_EQ(outcome.clientSecret, c.clientSecret);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.secretInBasicAuth, c.basic);
        ASSERT_EQ(server.bodies().size(), 1u);
        auto sent = json::parse(server.bodies().front());
        EXPECT_EQ(sent, (json { { "client_name", "ZelkAI" }, { "redirect_uris", { "http://127.0.0.1:4242/callback" } },
                            { "grant_types", { "authorization_code", "refresh_token" } }, { "response_types", { "code" } },
                            { "token_endpoint_auth_method", MCPWeb::authenticationMethod(c.methods) } }));
    }

    // Refused before anything is sent.
    server.clear();
    for (const auto& address : { std::string(), std::string("http://127.0.0.1/register"), std::string("no address") })
        EXPECT_EQ(registerClient(address, {}).failure, "no registration address") << address;
    EXPECT_EQ(registerClient(server.url("/register"), { "private_key_jwt" }).failure, "the registration failed: it asks for a signed client key");
    EXPECT_TRUE(server.asked().empty());
    auto silent = registerClient("https://127.0.0.1:1/register", {});
    EXPECT_TRUE(silent.failure && silent.failure->starts_with("the registration didn't answer: ") && silent.failure->size() > 33)
        << silent.failure.value_or("");
}

} // namespace
