#include "builder/TestServerFixture.h"

#include "host/SupportFolder.h"
#include "registry/AppList.h"
#include "registry/Projects.h"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using test::AfterSending;

struct ExperienceTestServerTest : test::TestServerFixture { };

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), {} };
}

TEST_F(ExperienceTestServerTest, RefusalsHaveNoBodyAndCloseTheConnection)
{
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string port = std::to_string(server.port());
    std::string otherToken = server.token();
    otherToken.back() = otherToken.back() == 'A' ? 'B' : 'A';
    auto head = [&](const std::string& method, const std::string& requestTarget, const std::string& headers) {
        return method + " " + requestTarget + " HTTP/1.1\r\n" + headers + "\r\n";
    };
    auto withBody = [&](const std::string& requestTarget, const std::string& headers, const std::string& body) {
        return head("POST", requestTarget, headers + "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
    };
    const std::string ownHost = "Host: " + host() + "\r\n";
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        { "no token", withBody("/mcp", ownHost, ping), "403 Forbidden" },
        { "no token, GET", head("GET", "/mcp", ownHost), "403 Forbidden" },
        { "another token", withBody("/mcp?token=" + otherToken, ownHost, ping), "403 Forbidden" },
        { "the token with more after it", withBody(target() + "0", ownHost, ping), "403 Forbidden" },
        { "the token inside another query member", withBody("/mcp?xtoken=" + server.token(), ownHost, ping), "403 Forbidden" },
        { "the token in the path", withBody("/token=" + server.token(), ownHost, ping), "403 Forbidden" },
        { "a foreign Host", withBody(target(), "Host: attacker.example:" + port + "\r\n", ping), "403 Forbidden" },
        { "our host on another port", withBody(target(), "Host: 127.0.0.1:1\r\n", ping), "403 Forbidden" },
        { "no Host", "POST " + target() + " HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", "403 Forbidden" },
        { "our Host twice", withBody(target(), ownHost + ownHost, ping), "403 Forbidden" },
        { "a foreign Host after ours", withBody(target(), ownHost + "Host: attacker.example\r\n", ping), "403 Forbidden" },
        { "a foreign host in the request line", withBody("http://attacker.example" + target(), ownHost, ping), "403 Forbidden" },
        { "our host on another port in the request line", withBody("http://127.0.0.1:1" + target(), ownHost, ping), "403 Forbidden" },
        { "an authority as the target", withBody("127.0.0.1:" + port, ownHost, ping), "403 Forbidden" },
        { "our Origin twice", withBody(target(), ownHost + "Origin: http://127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n", ping),
            "403 Forbidden" },
        { "a foreign Origin", withBody(target(), ownHost + "Origin: http://attacker.example\r\n", ping), "403 Forbidden" },
        { "our Origin on another port", withBody(target(), ownHost + "Origin: http://127.0.0.1:1\r\n", ping), "403 Forbidden" },
        { "GET with the token", head("GET", target(), ownHost), "405 Method Not Allowed" },
        { "DELETE with the token", head("DELETE", target(), ownHost), "405 Method Not Allowed" },
        { "POST written in lower case", head("post", target(), ownHost), "405 Method Not Allowed" },
        { "an empty body", post(""), "400 Bad Request" },
        { "a body that is not JSON", post("{\"method\":"), "400 Bad Request" },
        { "a batch", post(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])"), "400 Bad Request" },
        { "a scalar", post("42"), "400 Bad Request" },
        { "an object without method", post(R"({"jsonrpc":"2.0","id":1})"), "400 Bad Request" },
        { "a method that is no text", post(R"({"jsonrpc":"2.0","id":1,"method":7})"), "400 Bad Request" },
        { "an id nested too deep to echo", post("{\"method\":\"ping\",\"id\":" + std::string(200000, '[') + std::string(200000, ']') + "}"),
            "400 Bad Request" },
        { "no Content-Length, a body after the head", head("POST", target(), ownHost) + ping, "400 Bad Request" },
        { "a Content-Length that is no number", withBody(target(), ownHost + "Content-Length: twelve\r\n", ""), "400 Bad Request" },
        { "a negative Content-Length", head("POST", target(), ownHost + "Content-Length: -5\r\n"), "400 Bad Request" },
        { "a body announced over 8 MiB, none sent", head("POST", target(), ownHost + "Content-Length: 8388609\r\n"), "400 Bad Request" },
        { "a notification", post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "202 Accepted" },
        { "a ping without id", post(R"({"jsonrpc":"2.0","method":"ping"})"), "202 Accepted" },
        { "an initialize without id", post(R"({"jsonrpc":"2.0","method":"initialize","params":{}})"), "202 Accepted" },
    };
    for (const auto& c : cases) {
        auto reply = send({ c.request });
        EXPECT_EQ(reply.received, test::bodylessReply(c.status)) << c.what;
        EXPECT_TRUE(reply.closed) << c.what;
    }
    EXPECT_TRUE(tools.calls.empty());
}

TEST_F(ExperienceTestServerTest, AnswersComeBackUnderTheRequestsIdAsSent)
{
    const json serverPart = { { "capabilities", { { "tools", json::object() } } }, { "serverInfo", { { "name", "app" }, { "version", "0.1" } } } };
    auto initialized = [&](const std::string& version) {
        auto result = serverPart;
        result["protocolVersion"] = version;
        return result;
    };
    const json notFound = { { "code", -32601 }, { "message", "Method not found" } };
    struct Case {
        const char* what;
        json message;
        json expected;
    };
    const Case cases[] = {
        { "ping", { { "jsonrpc", "2.0" }, { "id", 5 }, { "method", "ping" } }, { { "jsonrpc", "2.0" }, { "id", 5 }, { "result", json::object() } } },
        { "a text id", { { "id", "a-1" }, { "method", "ping" } }, { { "jsonrpc", "2.0" }, { "id", "a-1" }, { "result", json::object() } } },
        { "a null id", { { "id", nullptr }, { "method", "ping" } }, { { "jsonrpc", "2.0" }, { "id", nullptr }, { "result", json::object() } } },
        { "an object id", { { "id", { { "n", 1 } } }, { "method", "ping" } },
            { { "jsonrpc", "2.0" }, { "id", { { "n", 1 } } }, { "result", json::object() } } },
        { "an unknown method", { { "id", 7 }, { "method", "resources/list" } }, { { "jsonrpc", "2.0" }, { "id", 7 }, { "error", notFound } } },
        { "a method in other case", { { "id", 8 }, { "method", "Ping" } }, { { "jsonrpc", "2.0" }, { "id", 8 }, { "error", notFound } } },
        { "initialize naming a revision", { { "id", 1 }, { "method", "initialize" }, { "params", { { "protocolVersion", "1999-01-01" } } } },
            { { "jsonrpc", "2.0" }, { "id", 1 }, { "result", initialized("1999-01-01") } } },
        { "initialize without params", { { "id", 1 }, { "method", "initialize" } },
            { { "jsonrpc", "2.0" }, { "id", 1 }, { "result", initialized("2025-06-18") } } },
        { "initialize with a revision that is no text", { { "id", 1 }, { "method", "initialize" }, { "params", { { "protocolVersion", 20250618 } } } },
            { { "jsonrpc", "2.0" }, { "id", 1 }, { "result", initialized("2025-06-18") } } },
        { "initialize with params that are no object", { { "id", 1 }, { "method", "initialize" }, { "params", "2024-11-05" } },
            { { "jsonrpc", "2.0" }, { "id", 1 }, { "result", initialized("2025-06-18") } } },
    };
    for (const auto& c : cases) {
        auto reply = send({ post(c.message.dump()) });
        EXPECT_EQ(reply.head(), test::jsonReplyHead(reply.body())) << c.what;
        EXPECT_EQ(json::parse(reply.body(), nullptr, false), c.expected) << c.what;
        EXPECT_TRUE(reply.closed) << c.what;
    }
}

TEST_F(ExperienceTestServerTest, ToolsListAnswersTheCatalogueEveryTime)
{
    for (int id : { 1, 2 }) {
        auto answer = call({ { "jsonrpc", "2.0" }, { "id", id }, { "method", "tools/list" } });
        EXPECT_EQ(answer["result"], json({ { "tools", builder::testToolList() } }));
        EXPECT_EQ(answer["id"], id);
    }
}

TEST_F(ExperienceTestServerTest, RequestsThatPassTheChecksInOtherShapes)
{
    const std::string ping = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
    const std::string port = std::to_string(server.port());
    auto request = [&](const std::string& requestTarget, const std::string& headers) {
        return "POST " + requestTarget + " HTTP/1.1\r\n" + headers + "\r\n" + ping;
    };
    const std::string length = "Content-Length: " + std::to_string(ping.size()) + "\r\n";
    const std::string ownHost = "Host: " + host() + "\r\n";
    struct Case {
        const char* what;
        std::string request;
    };
    const Case cases[] = {
        { "the token after other members", request("/mcp?session=1&token=" + server.token(), ownHost + length) },
        { "another path", request("/other?token=" + server.token(), ownHost + length) },
        { "Host localhost", request(target(), "Host: localhost:" + port + "\r\n" + length) },
        { "Host in capitals", request(target(), "Host: LOCALHOST:" + port + "\r\n" + length) },
        { "our own Origin", request(target(), ownHost + "Origin: http://127.0.0.1:" + port + "\r\n" + length) },
        { "the localhost Origin", request(target(), ownHost + "Origin: http://localhost:" + port + "\r\n" + length) },
        { "our own address in the request line", request("http://127.0.0.1:" + port + target(), ownHost + length) },
        { "Content-Length in capitals, spaced", request(target(), ownHost + "CONTENT-LENGTH:    " + std::to_string(ping.size()) + "\r\n") },
        { "Content-Length without a space", request(target(), ownHost + "content-length:" + std::to_string(ping.size()) + "\r\n") },
    };
    for (const auto& c : cases) {
        auto reply = send({ c.request });
        EXPECT_EQ(json::parse(reply.body(), nullptr, false), json({ { "jsonrpc", "2.0" }, { "id", 3 }, { "result", json::object() } }))
            << c.what << ": " << reply.received;
    }
}

TEST_F(ExperienceTestServerTest, ARequestInPiecesIsAnsweredOnceItsBodyIsWhole)
{
    auto whole = post(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
    auto headEnd = whole.find("\r\n\r\n") + 4;
    auto reply = send({ whole.substr(0, 20), whole.substr(20, headEnd - 20), whole.substr(headEnd, 10), whole.substr(headEnd + 10) });
    EXPECT_EQ(json::parse(reply.body(), nullptr, false), json({ { "jsonrpc", "2.0" }, { "id", 4 }, { "result", json::object() } }));
    EXPECT_TRUE(reply.closed);
}

TEST_F(ExperienceTestServerTest, OnlyTheFirstRequestOfAConnectionIsAnswered)
{
    auto first = post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    auto second = post(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    for (const auto& parts : { std::vector<std::string> { first + second }, std::vector<std::string> { first, second } }) {
        auto reply = send(parts);
        EXPECT_EQ(reply.head(), test::jsonReplyHead(reply.body()));
        EXPECT_EQ(json::parse(reply.body(), nullptr, false), json({ { "jsonrpc", "2.0" }, { "id", 1 }, { "result", json::object() } }));
        EXPECT_TRUE(reply.closed);
    }
}

TEST_F(ExperienceTestServerTest, APeerThatStopsSendingBeforeTheRequestIsWholeGetsNoReply)
{
    auto whole = post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    auto headEnd = whole.find("\r\n\r\n") + 4;
    for (const auto& part : { whole.substr(0, headEnd - 2), whole.substr(0, headEnd + 5), std::string("garbage") }) {
        auto reply = send({ part }, AfterSending::FinishSending);
        EXPECT_EQ(reply.received, "") << part;
        EXPECT_TRUE(reply.closed) << part;
    }
}

TEST(ExperienceTestServerTimeTest, ARequestNotWholeInTimeIsClosedUnanswered)
{
    test::TestEnvironment env;
    builder::ExperienceTestServer server(env.loop, builder::testToolList(), nullptr, { 8 * 1024 * 1024, 300ms, 300ms });
    ASSERT_TRUE(server.startTestServer(env.home.path() / "support"));
    std::string head = "POST /mcp?token=" + server.token() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port())
        + "\r\nContent-Length: 40\r\n\r\n";
    for (const auto& part : { head.substr(0, 30), head + "{\"jsonrpc\"" }) {
        auto started = std::chrono::steady_clock::now();
        auto reply = test::exchange(server.port(), { part }, AfterSending::KeepOpen, 5s);
        EXPECT_EQ(reply.received, "") << part;
        EXPECT_TRUE(reply.closed) << part;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << part;
    }
}

int connectTo(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Silent connections and those with the token are limited apart: a flood of
// silent ones holds no more descriptors than its limit and cannot keep the
// token's holder out, and those with the token have their own limit.
TEST(TestServerListenerTest, SilentConnectionsCannotTakeTheSlotsOfThoseWithTheToken)
{
    // The head time is long enough that the silent ones are still there when requests come.
    builder::TestServerListener::Limits limits { 8 * 1024 * 1024, 30s, 30s, 2, 4 };
    std::mutex mutex;
    std::vector<builder::TestServerListener::Reply> held;
    std::atomic<bool> hold { false };
    auto listener = builder::TestServerListener::listen(
        "TOKEN", [&](std::string, builder::TestServerListener::Reply reply) {
            if (!hold) {
                reply(builder::TestServerListener::Status::OK, "{}");
                return;
            }
            std::lock_guard lock(mutex);
            held.push_back(std::move(reply));
        },
        limits);
    ASSERT_TRUE(listener.has_value());
    auto& server = *listener.value();
    auto port = server.port();
    const std::string head = "POST /mcp?token=TOKEN HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string request = head + "Content-Length: 2\r\n\r\n{}";
    auto heldCount = [&] {
        std::lock_guard lock(mutex);
        return held.size();
    };
    auto waitFor = [](const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return done();
    };

    // The head time is long enough that the silent ones are all still there.
    std::vector<int> flood;
    for (int i = 0; i < 40; ++i)
        flood.push_back(connectTo(port));
    EXPECT_TRUE(waitFor([&] { return server.connectionCount() == 4; })) << server.connectionCount();
    for (int i = 0; i < 3; ++i) {
        auto answered = test::exchange(port, { request }, test::AfterSending::KeepOpen, 3s);
        EXPECT_EQ(answered.body(), "{}") << answered.received;
    }

    // Two requests with the token wait for their answers: every slot of theirs is taken.
    hold = true;
    auto first = std::async(std::launch::async, [&] { return test::exchange(port, { request }, test::AfterSending::KeepOpen, 10s); });
    auto second = std::async(std::launch::async, [&] { return test::exchange(port, { request }, test::AfterSending::KeepOpen, 10s); });
    ASSERT_TRUE(waitFor([&] { return heldCount() == 2; }));
    // Beyond their limit, one is closed unanswered (with no body, nothing is
    // left unread to make the close a reset).
    auto beyond = test::exchange(port, { head + "Content-Length: 0\r\n\r\n" }, test::AfterSending::KeepOpen, 3s);
    EXPECT_EQ(beyond.received, "");
    EXPECT_TRUE(beyond.closed);
    {
        std::lock_guard lock(mutex);
        for (auto& reply : held)
            reply(builder::TestServerListener::Status::OK, "{}");
    }
    EXPECT_EQ(first.get().body(), "{}");
    EXPECT_EQ(second.get().body(), "{}");
    EXPECT_LE(server.connectionCount(), 4u + 2u);
    for (int fd : flood)
        ::close(fd);
}

TEST_F(ExperienceTestServerTest, ToolCallsRunOnTheMainThreadAndAnswerTheirContentAndFailure)
{
    struct Case {
        const char* what;
        json params;
        std::string name;
        json arguments;
        bool isError;
    };
    const Case cases[] = {
        { "a tool with arguments", { { "name", "eval" }, { "arguments", { { "js", "return 1" } } } }, "eval", { { "js", "return 1" } }, false },
        { "a failing tool", { { "name", "fails" } }, "fails", json::object(), true },
        { "no params", nullptr, "", json::object(), false },
        { "params that are no object", json::array({ "try" }), "", json::object(), false },
        { "a name that is no text, arguments that are no object", { { "name", 3 }, { "arguments", "x" } }, "", json::object(), false },
    };
    for (const auto& c : cases) {
        tools.calls.clear();
        json message = { { "jsonrpc", "2.0" }, { "id", 9 }, { "method", "tools/call" } };
        if (!c.params.is_null())
            message["params"] = c.params;
        auto answer = call(message);
        ASSERT_EQ(tools.calls.size(), 1u) << c.what;
        EXPECT_EQ(tools.calls[0].name, c.name) << c.what;
        EXPECT_EQ(tools.calls[0].arguments, c.arguments) << c.what;
        EXPECT_TRUE(tools.calls[0].onMainThread) << c.what;
        json content = json::array({ { { "type", "text" }, { "text", "ran " + c.name } } });
        EXPECT_EQ(answer, json({ { "jsonrpc", "2.0" }, { "id", 9 }, { "result", { { "content", content }, { "isError", c.isError } } } }))
            << c.what;
    }
}

TEST_F(ExperienceTestServerTest, ToolCallsAtOnceAreEachAnsweredOnTheirOwnConnection)
{
    tools.hold = true;
    auto request = [&](int id) {
        return post(json({ { "jsonrpc", "2.0" }, { "id", id }, { "method", "tools/call" }, { "params", { { "name", "try" + std::to_string(id) } } } }).dump());
    };
    auto first = std::async(std::launch::async, [&] { return test::exchange(server.port(), { request(1) }); });
    auto second = std::async(std::launch::async, [&] { return test::exchange(server.port(), { request(2) }); });
    ASSERT_TRUE(env.loop.runUntil([&] { return tools.calls.size() == 2; }));
    // Both wait for their tool; the later one is done first.
    for (auto index : { 1, 0 }) {
        auto& held = tools.calls[static_cast<size_t>(index)];
        held.completion(json::array({ { { "type", "text" }, { "text", "done " + held.name } } }), false);
    }
    ASSERT_TRUE(env.loop.runUntil([&] { return first.wait_for(0s) == std::future_status::ready && second.wait_for(0s) == std::future_status::ready; }));
    for (auto [reply, id] : { std::pair { first.get(), 1 }, std::pair { second.get(), 2 } }) {
        auto answer = json::parse(reply.body(), nullptr, false);
        EXPECT_EQ(answer["id"], id);
        EXPECT_EQ(answer["result"]["content"][0]["text"], "done try" + std::to_string(id));
    }
}

TEST(ExperienceTestServerNoToolsTest, WithoutAToolCallerEveryToolAnswersAsFailed)
{
    test::TestEnvironment env;
    builder::ExperienceTestServer server(env.loop, builder::testToolList(), nullptr);
    ASSERT_TRUE(server.startTestServer(env.home.path() / "support"));
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"try"}})";
    std::string request = "POST /mcp?token=" + server.token() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port())
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    auto pending = std::async(std::launch::async, [&] { return test::exchange(server.port(), { request }); });
    ASSERT_TRUE(env.loop.runUntil([&] { return pending.wait_for(0s) == std::future_status::ready; }));
    auto answer = json::parse(pending.get().body(), nullptr, false);
    EXPECT_EQ(answer["result"]["isError"], true);
    EXPECT_EQ(answer["result"]["content"][0]["type"], "text");
}

TEST_F(ExperienceTestServerTest, TheConfigFileNamesTheServerAndOnlyThePersonMayReadIt)
{
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, support / "mcp.json");
    EXPECT_TRUE(std::regex_match(server.token(), std::regex("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$")))
        << server.token();
    EXPECT_NE(server.port(), 0);
    json expected = { { "mcpServers",
        { { "app", { { "type", "http" }, { "url", "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp?token=" + server.token() } } } } } };
    EXPECT_EQ(json::parse(readFile(*config), nullptr, false), expected);
    struct stat info {};
    ASSERT_EQ(::stat(config->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ExperienceTestServerTest, ALaterStartKeepsPortAndTokenAndRewritesTheFileWhole)
{
    auto port = server.port();
    auto token = server.token();
    auto other = env.home.path() / "other" / ".support";
    std::filesystem::create_directories(other);
    std::ofstream(other / "mcp.json") << std::string(4096, ' ') << "{\"stale\": true}";
    ASSERT_EQ(server.startTestServer(other), other / "mcp.json");
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(server.token(), token);
    EXPECT_EQ(readFile(other / "mcp.json"), readFile(support / "mcp.json"));
}

TEST_F(ExperienceTestServerTest, AStopClosesTheListenerTakesItsFilesAwayAndVoidsTheToken)
{
    auto port = server.port();
    auto token = server.token();
    auto other = env.home.path() / "other" / ".support";
    ASSERT_EQ(server.startTestServer(other), other / "mcp.json");
    server.stopTestServer();
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(std::filesystem::exists(support / "mcp.json"));
    EXPECT_FALSE(std::filesystem::exists(other / "mcp.json"));
    EXPECT_EQ(server.port(), 0);
    auto refused = test::exchange(port, { post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") });
    EXPECT_EQ(refused.received, "") << "nothing listens on " << port;

    // The next turn's server has a token of its own.
    ASSERT_EQ(server.startTestServer(support), support / "mcp.json");
    EXPECT_NE(server.token(), token);
    EXPECT_NE(readFile(support / "mcp.json").find(server.token()), std::string::npos);
    EXPECT_EQ(call({ { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "ping" } })["result"], json::object());
    auto old = "POST /mcp?token=" + token + " HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 2\r\n\r\n{}";
    EXPECT_EQ(send({ old }).received, test::bodylessReply("403 Forbidden"));
}

TEST_F(ExperienceTestServerTest, AFileThatCannotBeWrittenAnswersNothingAndTheServerGoesOn)
{
    auto blocked = env.home.path() / "blocked";
    std::ofstream(blocked) << "a file where the folder would go";
    auto port = server.port();
    EXPECT_EQ(server.startTestServer(blocked / ".support"), std::nullopt);
    EXPECT_EQ(server.port(), port);
    auto answer = call({ { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "ping" } });
    EXPECT_EQ(answer["result"], json::object());
}

TEST_F(ExperienceTestServerTest, ALinkedSupportFolderGetsNoToken)
{
    auto elsewhere = env.home.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    auto app = env.home.path() / "linked";
    std::filesystem::create_directories(app);
    std::filesystem::create_directory_symlink(elsewhere, app / ".support");
    EXPECT_EQ(server.startTestServer(app / ".support"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "mcp.json"));
}

TEST(SharedTestServerTest, EachStartWritesForTheAppThatIsCurrentThen)
{
    test::TestEnvironment env;
    auto& server = builder::ExperienceTestServer::shared();
    auto ownFolder = host::supportFolderURL();
    ASSERT_EQ(server.startTestServer(), ownFolder / "mcp.json");
    auto port = server.port();
    auto token = server.token();

    auto project = registry::newProject();
    registry::addAppToProject(registry::currentAppId(), "list", project, registry::FolderNaming::KeepName);
    auto projectFolder = host::supportFolderURL();
    ASSERT_NE(projectFolder, ownFolder);
    ASSERT_EQ(server.startTestServer(), projectFolder / "mcp.json");
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(server.token(), token);
    EXPECT_EQ(readFile(projectFolder / "mcp.json"), readFile(ownFolder / "mcp.json"));
}

} // namespace
