#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/MCPClient.h"
#include "connections/MCPWebClient.h"
#include "core/HttpClient.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"
#include "support/TlsLoopbackServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <optional>

namespace {

using connections::AccountProvider;
using connections::Connections;
using connections::MCPOutcome;
using connections::MCPWebClient;
using nlohmann::json;

constexpr const char* kService = "app.zelkai.ZelkAI.connections";
const std::string kToken = "tok-0123456789";

// A scripted MCP server over https: each message is recorded, then answered
// by the reply scripted for its method, else the way a plain server would
// (initialize with a session id, 202 to notifications, the request echoed).
// A token endpoint answers refreshes from its own script.
class StubServer {
public:
    struct Seen {
        std::string path;
        json message;
        std::optional<std::string> session;
        std::optional<std::string> authorization;
        std::string protocolVersion;
        std::string accept;
    };
    struct Reply {
        int status = 200;
        std::string body;
        std::string type = "application/json";
        std::optional<std::string> session;
    };

    explicit StubServer(const test::TestCertificates& certificates)
        : m_tls(certificates)
    {
        auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            auto optionalHeader = [&request](const char* name) {
                return request.has_header(name) ? std::optional(request.get_header_value(name)) : std::nullopt;
            };
            Seen seen { request.path, json::parse(request.body, nullptr, false), optionalHeader("Mcp-Session-Id"), optionalHeader("Authorization"),
                request.get_header_value("MCP-Protocol-Version"), request.get_header_value("Accept") };
            std::lock_guard lock(m_mutex);
            m_seen.push_back(seen);
            auto method = seen.message.value("method", std::string());
            Reply reply;
            if (auto& script = m_script[method]; !script.empty()) {
                reply = script.front();
                script.pop_front();
            } else if (method == "initialize") {
                reply.body = json { { "jsonrpc", "2.0" }, { "id", 0 }, { "result", { { "protocolVersion", "2025-06-18" } } } }.dump();
                reply.session = m_session;
            } else if (!seen.message.contains("id")) {
                reply.status = 202;
            } else {
                reply.body = json { { "jsonrpc", "2.0" }, { "id", seen.message["id"] },
                    { "result", { { "method", method } } } }.dump();
            }
            response.status = reply.status;
            if (reply.session)
                response.set_header("Mcp-Session-Id", *reply.session);
            if (!reply.body.empty())
                response.set_content(reply.body, reply.type);
        };
        m_tls.server().Post("/mcp", answer);
        m_tls.server().Post("/other", answer);
        m_tls.server().Post("/token", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            m_forms.push_back(request.body);
            if (m_tokenAnswers.empty()) {
                response.status = 500;
                return;
            }
            response.set_content(m_tokenAnswers.front(), "application/json");
            m_tokenAnswers.pop_front();
        });
        m_tls.start();
    }

    std::string url(const std::string& path) const { return m_tls.address() + path; }
    int port() const { return m_tls.port(); }
    void script(const std::string& method, Reply reply)
    {
        std::lock_guard lock(m_mutex);
        m_script[method].push_back(std::move(reply));
    }
    void giveSession(std::optional<std::string> session)
    {
        std::lock_guard lock(m_mutex);
        m_session = std::move(session);
    }
    void answerToken(std::string body)
    {
        std::lock_guard lock(m_mutex);
        m_tokenAnswers.push_back(std::move(body));
    }
    std::vector<Seen> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::vector<std::string> forms() const
    {
        std::lock_guard lock(m_mutex);
        return m_forms;
    }
    void forget()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<Reply>> m_script;
    std::optional<std::string> m_session = "s1";
    std::vector<Seen> m_seen;
    std::vector<std::string> m_forms;
    std::deque<std::string> m_tokenAnswers;
    test::TlsLoopbackServer m_tls; // last: stops first
};

std::string methodOf(const StubServer::Seen& seen)
{
    return seen.message.value("method", std::string());
}

struct MCPWebClientTest : testing::Test {
    test::TestEnvironment env;
    test::TestCertificates certificates { env.home.path() / "tls" };
    StubServer server { certificates };

    void SetUp() override
    {
        env.home.setVariable(core::HttpClient::kExtraCAFileVariable, certificates.caFile.string());
        env.defaults.set("ZelkAICreatedApps", json { "notes" });
        connect(json { { "token", kToken } });
    }

    static host::HTMLExperienceWindowController& app() { return *host::AppControllers::shared().appController("notes"); }

    AccountProvider provider(const std::string& path = "/mcp") const
    {
        AccountProvider docs;
        docs.id = "mcp-docs";
        docs.name = "Docs";
        docs.hosts = { "127.0.0.1:" + std::to_string(server.port()) };
        docs.header = "Authorization";
        docs.prefix = "Bearer ";
        docs.tokenURL = server.url("/token");
        docs.mcp = server.url(path);
        return docs;
    }
    // The app's connection for "mcp-docs": the record given, with the provider.
    void connect(json record, std::optional<AccountProvider> with = std::nullopt)
    {
        record["provider"] = connections::providerDictionary(with.value_or(provider()));
        record["since"] = 1.0;
        env.platform.secrets.set("mcp-docs", record.dump(), kService);
        Connections::writeAppConnectionGrants(app(), { { "mcp-docs", "mcp-docs" } });
    }
    json record() { return json::parse(env.platform.secrets.get("mcp-docs", kService).value_or("null")); }
    MCPWebClient& client() { return MCPWebClient::webClient(app(), "docs", server.url("/mcp")); }

    // Starts a call; its outcome lands in the optional given.
    void start(const std::string& method, std::optional<MCPOutcome>& outcome)
    {
        client().call(method, json::object(), [&outcome](MCPOutcome result) {
            EXPECT_FALSE(outcome.has_value()) << "answered twice";
            outcome = std::move(result);
        });
    }
    MCPOutcome call(const std::string& method = "tools/list")
    {
        std::optional<MCPOutcome> outcome;
        start(method, outcome);
        EXPECT_TRUE(env.loop.runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
        return outcome.value_or(core::Error("never answered"));
    }
    // What the server has seen once it has seen `count` messages: the
    // notification after a handshake has no answer to wait for.
    std::vector<StubServer::Seen> seenOnce(size_t count)
    {
        EXPECT_TRUE(env.loop.runUntil([&] { return server.seen().size() >= count; }, std::chrono::seconds(30)));
        return server.seen();
    }
    static std::string failure(const MCPOutcome& outcome) { return outcome.has_value() ? "(success)" : outcome.error().message(); }
    static double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }
};

TEST_F(MCPWebClientTest, TheHandshakeGoesFirstAndTheSessionIsEchoed)
{
    std::optional<MCPOutcome> first, second;
    start("tools/list", first);
    start("tools/call", second);
    ASSERT_TRUE(env.loop.runUntil([&] { return first && second; }, std::chrono::seconds(30)));
    ASSERT_TRUE(first->has_value()) << failure(*first);
    EXPECT_EQ(first->value()["method"], "tools/list");
    EXPECT_EQ(second->value()["method"], "tools/call");

    auto seen = seenOnce(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(methodOf(seen[0]), "initialize");
    EXPECT_EQ(seen[0].message["id"], 0);
    EXPECT_FALSE(seen[0].session);
    EXPECT_EQ(seen[0].protocolVersion, "2025-06-18");
    EXPECT_EQ(seen[0].accept, "application/json, text/event-stream");
    // The notification and the two requests go out together, so they may
    // arrive in any order; the ids follow the calls.
    std::map<std::string, json> ids;
    for (size_t i = 1; i < 4; ++i) {
        ids[methodOf(seen[i])] = seen[i].message.contains("id") ? seen[i].message["id"] : json("none");
        EXPECT_EQ(seen[i].session, "s1");
        EXPECT_EQ(seen[i].authorization, "Bearer " + kToken);
    }
    EXPECT_EQ(ids["notifications/initialized"], "none");
    EXPECT_EQ(ids["tools/list"], 1);
    EXPECT_EQ(ids["tools/call"], 2);

    // A later answer's session id replaces the first.
    server.script("tools/list", { 200, R"({"jsonrpc":"2.0","id":3,"result":{}})", "application/json", "s2" });
    EXPECT_TRUE(call().has_value());
    EXPECT_EQ(server.seen().back().session, "s1");
    EXPECT_TRUE(call().has_value());
    EXPECT_EQ(server.seen().back().session, "s2");
    EXPECT_EQ(server.seen().back().message["id"], 4);
}

TEST_F(MCPWebClientTest, AFailedHandshakeFailsTheHeldRequestsAndTheNextCallTriesAgain)
{
    server.script("initialize", { 500, "down for a moment", "text/plain" });
    std::optional<MCPOutcome> first, second;
    start("tools/list", first);
    start("tools/call", second);
    ASSERT_TRUE(env.loop.runUntil([&] { return first && second; }, std::chrono::seconds(30)));
    EXPECT_EQ(failure(*first), "docs: 500 down for a moment");
    EXPECT_EQ(failure(*second), "docs: 500 down for a moment");
    EXPECT_FALSE(client().isReady());
    EXPECT_EQ(server.seen().size(), 1u);

    EXPECT_TRUE(call().has_value());
    auto seen = seenOnce(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(methodOf(seen[1]), "initialize");
    auto request = methodOf(seen[2]) == "tools/list" ? seen[2] : seen[3];
    EXPECT_EQ(request.message["id"], 1);

    // No HTTP answer at all: the transport's own description.
    MCPWebClient::forgetWebClients("notes");
    auto closed = provider();
    closed.mcp = "https://127.0.0.1:1/mcp";
    connect(json { { "token", kToken } }, closed);
    EXPECT_EQ(failure(call()), "docs: Couldn't connect to server");
}

TEST_F(MCPWebClientTest, AnAnswerBecomesTheOutcomeOfTheRequestItNames)
{
    server.giveSession(std::nullopt); // so that a 404 is an ordinary answer
    ASSERT_TRUE(call().has_value()); // the handshake is over
    auto response = [](int id, const std::string& text) {
        return json { { "jsonrpc", "2.0" }, { "id", id }, { "result", { { "text", text } } } }.dump();
    };
    const std::string progress = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})";
    const std::string accent = "\xC3\xA9"; // é, two bytes
    struct Case {
        const char* name;
        StubServer::Reply reply;
        std::optional<std::string> text; // the result's "text"
        std::string failure;
    } cases[] = {
        { "JSON body", { 200, response(0, "plain") }, "plain", "" },
        { "JSON body for another id", { 200, response(99, "x") }, std::nullopt, "no answer from docs" },
        { "event stream with a progress notification first",
            { 200, "event: message\ndata: " + progress + "\n\nevent: message\nid: 7\ndata: " + response(0, "streamed") + "\n\n", "text/event-stream" },
            "streamed", "" },
        { "data line with a blank after the colon and a CR at the end", { 200, "data: \t" + response(0, "cr") + "\r\n\r\n", "text/event-stream" },
            "cr", "" },
        { "one JSON text over two data lines",
            { 200, "data: {\"jsonrpc\":\"2.0\",\n" "data: \"id\":0,\"result\":{}}\n\n", "text/event-stream" }, std::nullopt, "no answer from docs" },
        { "data without the colon's prefix exactly", { 200, "Data: " + response(0, "x") + "\n", "text/event-stream" }, std::nullopt,
            "no answer from docs" },
        { "JSON array body", { 200, "[" + response(0, "x") + "]" }, std::nullopt, "no answer from docs" },
        { "error object", { 200, R"({"jsonrpc":"2.0","id":0,"error":{"code":-32602,"message":"unknown tool"}})" }, std::nullopt, "unknown tool" },
        { "500 with a body", { 500, "Internal trouble", "text/plain" }, std::nullopt, "500 Internal trouble" },
        { "500 without a body", { 500, "" }, std::nullopt, "500 " },
        { "404 without a session", { 404, "Not Found", "text/plain" }, std::nullopt, "404 Not Found" },
        { "a long body cut at 300 bytes", { 502, std::string(400, 'b') }, std::nullopt, "502 " + std::string(300, 'b') },
        { "a body cut in the middle of a character", { 502, std::string(299, 'a') + accent + "tail" }, std::nullopt, "502 " + std::string(299, 'a') },
        { "a body that is no UTF-8", { 502, "bad \xFF byte" }, std::nullopt, "502 " },
        { "the token in an error body", { 403, "refused " + kToken }, std::nullopt, "403 refused \u2022\u2022\u2022" },
        { "the token in a result", { 200, response(0, "you sent " + kToken) }, "you sent \u2022\u2022\u2022", "" },
        { "the token in an error message",
            { 200, json { { "jsonrpc", "2.0" }, { "id", 0 }, { "error", { { "message", "bad " + kToken } } } }.dump() }, std::nullopt,
            "bad \u2022\u2022\u2022" },
    };
    int id = 1; // the request of the handshake's call
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++id; // the next request's, for the body to name
        auto body = c.reply.body;
        for (auto at = body.find("\"id\":0"); at != std::string::npos; at = body.find("\"id\":0", at + 1))
            body.replace(at, 6, "\"id\":" + std::to_string(id));
        server.script("tools/list", { c.reply.status, body, c.reply.type, std::nullopt });
        auto outcome = call();
        if (c.text) {
            ASSERT_TRUE(outcome.has_value()) << failure(outcome);
            EXPECT_EQ(outcome.value()["text"], *c.text);
        } else {
            EXPECT_EQ(failure(outcome), c.failure);
        }
    }
}

TEST_F(MCPWebClientTest, AForgottenSessionIsStartedAgainOnce)
{
    ASSERT_TRUE(call().has_value());
    seenOnce(3);
    server.forget();
    server.giveSession("s2");
    server.script("tools/call", { 404, "Session not found", "text/plain" });
    auto outcome = call("tools/call");
    ASSERT_TRUE(outcome.has_value()) << failure(outcome);
    auto seen = seenOnce(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(methodOf(seen[0]), "tools/call");
    EXPECT_EQ(seen[0].session, "s1");
    EXPECT_EQ(methodOf(seen[1]), "initialize");
    EXPECT_FALSE(seen[1].session);
    // The notification and the message sent again go out together.
    auto again = methodOf(seen[2]) == "tools/call" ? seen[2] : seen[3];
    EXPECT_EQ(again.message, seen[0].message) << "the same message, same id";
    EXPECT_EQ(again.session, "s2");
    EXPECT_EQ(methodOf(methodOf(seen[2]) == "tools/call" ? seen[3] : seen[2]), "notifications/initialized");

    // A second 404 to the message sent again is an ordinary failure.
    server.forget();
    server.giveSession("s3");
    server.script("tools/call", { 404, "Session not found", "text/plain" });
    server.script("tools/call", { 404, "Still not found", "text/plain" });
    EXPECT_EQ(failure(call("tools/call")), "404 Still not found");
    EXPECT_EQ(seenOnce(4).size(), 4u);

    // A message whose token was refreshed before it went out still gets a new session.
    connect(json { { "token", "tok-old" }, { "refresh", "rt" }, { "clientId", "cid" }, { "expires", now() + 10 } });
    server.answerToken(R"({"access_token":"tok-fresh","expires_in":3600})");
    server.forget();
    server.giveSession("s4");
    server.script("tools/call", { 404, "Session not found", "text/plain" });
    auto refreshed = call("tools/call");
    ASSERT_TRUE(refreshed.has_value()) << failure(refreshed);
    EXPECT_EQ(seenOnce(4).size(), 4u);
    EXPECT_EQ(server.seen().front().authorization, "Bearer tok-fresh");
}

TEST_F(MCPWebClientTest, ARefusedOrExpiringTokenIsRefreshedOnce)
{
    connect(json { { "token", kToken }, { "refresh", "rt-1" }, { "clientId", "cid" }, { "expires", now() + 3600 } });
    ASSERT_TRUE(call().has_value());
    seenOnce(3);

    // 401, one refresh, the message again with the new token.
    server.answerToken(R"({"access_token":"tok-new","refresh_token":"rt-2","expires_in":3600})");
    server.script("tools/list", { 401, "" });
    auto outcome = call();
    ASSERT_TRUE(outcome.has_value()) << failure(outcome);
    EXPECT_EQ(server.seen().back().authorization, "Bearer tok-new");
    EXPECT_EQ(record()["token"], "tok-new");
    ASSERT_EQ(server.forms().size(), 1u);
    EXPECT_NE(server.forms()[0].find("refresh_token=rt-1"), std::string::npos);

    // A second 401 after the refresh: signed out.
    server.answerToken(R"({"access_token":"tok-3","expires_in":3600})");
    server.script("tools/list", { 401, "" });
    server.script("tools/list", { 401, "" });
    EXPECT_EQ(failure(call()), "signed out: zelk.mcp.connect again (behind a button)");
    // No refresh entry: no refresh at all.
    connect(json { { "token", kToken } });
    server.script("tools/list", { 401, "" });
    EXPECT_EQ(failure(call()), "signed out: zelk.mcp.connect again (behind a button)");
    EXPECT_EQ(server.forms().size(), 2u);

    struct Case {
        double expiresIn;
        bool refreshed;
    } cases[] = { { 30, true }, { 90, false }, { -10, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiresIn);
        connect(json { { "token", "tok-old" }, { "refresh", "rt" }, { "clientId", "cid" }, { "expires", now() + c.expiresIn } });
        if (c.refreshed)
            server.answerToken(R"({"access_token":"tok-fresh","expires_in":3600})");
        auto before = server.forms().size();
        auto answered = call();
        ASSERT_TRUE(answered.has_value()) << failure(answered);
        EXPECT_EQ(server.seen().back().authorization, c.refreshed ? "Bearer tok-fresh" : "Bearer tok-old");
        EXPECT_EQ(server.forms().size(), before + (c.refreshed ? 1 : 0));
    }
    // A refresh that fails fails the message with its sentence.
    connect(json { { "token", "tok-old" }, { "refresh", "rt" }, { "clientId", "cid" }, { "expires", now() + 10 } });
    EXPECT_EQ(failure(call()), "Docs: sign in again (no answer from the sign-in)");
}

TEST_F(MCPWebClientTest, TheTokenGoesOnlyToTheServerOfTheAppsConnection)
{
    struct Case {
        const char* name;
        json record;
        std::optional<AccountProvider> provider;
        std::string pathReached;
        std::optional<std::string> authorization;
    };
    auto elsewhere = provider("/other");
    auto foreignHosts = provider();
    foreignHosts.hosts = { "example.com" };
    const Case cases[] = {
        { "the connection's address, not the client's first one", json { { "token", kToken } }, elsewhere, "/other", "Bearer " + kToken },
        { "a connection whose hosts don't hold its address", json { { "token", kToken } }, foreignHosts, "/mcp", std::nullopt },
        { "an empty token", json { { "token", "" } }, std::nullopt, "/mcp", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MCPWebClient::forgetWebClients(connections::MCPClient::appKey("notes"));
        connect(c.record, c.provider);
        server.forget();
        ASSERT_TRUE(call().has_value());
        // The handshake, its notification and the request.
        for (const auto& seen : seenOnce(3)) {
            EXPECT_EQ(seen.path, c.pathReached) << methodOf(seen);
            EXPECT_EQ(seen.authorization, c.authorization) << methodOf(seen);
        }
    }
}

TEST_F(MCPWebClientTest, AChangeOfTheAppsGrantsDropsItsClients)
{
    ASSERT_TRUE(call().has_value());
    seenOnce(3);
    auto* first = MCPWebClient::cachedWebClient("notes", "docs");
    ASSERT_NE(first, nullptr);
    // The same grants written again, as a refresh leaves them: the client and its session stay.
    Connections::writeAppConnectionGrants(app(), { { "mcp-docs", "mcp-docs" } });
    EXPECT_EQ(MCPWebClient::cachedWebClient("notes", "docs"), first);

    // A later sign-in gives the app another connection, for another server.
    auto other = provider("/other");
    env.platform.secrets.set("mcp-docs#2",
        json { { "provider", connections::providerDictionary(other) }, { "token", "tok-2" }, { "since", 1.0 } }.dump(), kService);
    Connections::grantConnection("mcp-docs", "mcp-docs#2", app());
    EXPECT_EQ(MCPWebClient::cachedWebClient("notes", "docs"), nullptr);
    server.forget();
    ASSERT_TRUE(call().has_value());
    auto seen = seenOnce(3);
    EXPECT_FALSE(seen[0].session) << "a new session";
    for (const auto& message : seen) {
        EXPECT_EQ(message.path, "/other");
        EXPECT_EQ(message.authorization, "Bearer tok-2");
    }

    Connections::disconnectConnection("mcp-docs#2");
    EXPECT_EQ(MCPWebClient::cachedWebClient("notes", "docs"), nullptr);
}

TEST_F(MCPWebClientTest, ClientsAreKeptByAppKeyAndServerName)
{
    auto& first = MCPWebClient::webClient(app(), "docs", server.url("/mcp"));
    auto& again = MCPWebClient::webClient(app(), "docs", server.url("/other"));
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(again.url(), server.url("/mcp"));
    EXPECT_NE(&MCPWebClient::webClient(app(), "wiki", server.url("/mcp")), &first);

    env.defaults.set(core::UserDefaults::kTrialRunKey, true);
    auto& trial = MCPWebClient::webClient(app(), "docs", server.url("/mcp"));
    EXPECT_NE(&trial, &first);
    EXPECT_EQ(MCPWebClient::cachedWebClient("notes.trial", "docs"), &trial);
    env.defaults.set(core::UserDefaults::kTrialRunKey, false);

    // Dropping one app key's clients leaves the others; a call still waiting
    // fails at once, and the answer on its way never reaches it.
    std::optional<MCPOutcome> dropped;
    start("tools/list", dropped);
    MCPWebClient::forgetWebClients("notes");
    EXPECT_EQ(MCPWebClient::cachedWebClient("notes", "docs"), nullptr);
    EXPECT_EQ(MCPWebClient::cachedWebClient("notes", "wiki"), nullptr);
    EXPECT_EQ(MCPWebClient::cachedWebClient("notes.trial", "docs"), &trial);
    EXPECT_FALSE(dropped.has_value());
    ASSERT_TRUE(env.loop.runUntil([&] { return dropped.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(failure(*dropped), "the server stopped");
    EXPECT_TRUE(env.loop.runUntil([&] { return !server.seen().empty(); }, std::chrono::seconds(30)));
    // A second answer would fail the check inside start().
    env.loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
}

TEST(MCPWebClientText, SnippetsAndCandidates)
{
    EXPECT_EQ(MCPWebClient::textSnippet("short"), "short");
    EXPECT_EQ(MCPWebClient::textSnippet(std::string(298, 'a') + "\xF0\x9F\x98\x80"), std::string(298, 'a'));
    EXPECT_EQ(MCPWebClient::textSnippet(std::string(296, 'a') + "\xF0\x9F\x98\x80"), std::string(296, 'a') + "\xF0\x9F\x98\x80");
    EXPECT_EQ(MCPWebClient::textSnippet("ok \xED\xA0\x80 surrogate"), "");

    auto candidates = MCPWebClient::answerCandidates("data: {\"a\":1}\n: comment\ndata: 5\ndata:{\"b\":2}\r\ndata: {\"c\"\n");
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0], json({ { "a", 1 } }));
    EXPECT_EQ(candidates[1], json({ { "b", 2 } }));
    EXPECT_TRUE(MCPWebClient::answerCandidates("data: {\"a\":1}\n\xFF").empty()) << "a body that is no UTF-8 holds nothing";
}

} // namespace
