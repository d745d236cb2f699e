#include "connections/MCPClient.h"
#include "support/ProcessGroup.h"
#include "support/LongestTurn.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

using connections::MCPClient;
using connections::MCPOutcome;
using nlohmann::json;
using namespace std::chrono_literals;

// The client against the scripted stand-in server of tests/support.
struct MCPClientTest : testing::Test {
    test::TestEnvironment env;

    static connections::MCPServers::Server scripted(const json& script, const std::string& name = "fake")
    {
        return { name, "ZelkAI", "node", { std::string(ZELKAI_TESTS_DIR) + "/support/mcp-scripted-server.mjs", script.dump() }, {} };
    }

    // Sends the request and turns the loop until it is answered.
    std::optional<MCPOutcome> ask(MCPClient& client, const std::string& method, const json& params = json::object())
    {
        std::optional<MCPOutcome> outcome;
        client.request(method, params, MCPClient::Force::No, [&](MCPOutcome answer) { outcome.emplace(std::move(answer)); });
        EXPECT_TRUE(env.loop.runUntil([&] { return outcome.has_value(); }, 20s)) << method;
        return outcome;
    }

    static std::string failure(const std::optional<MCPOutcome>& outcome)
    {
        return outcome && !outcome->has_value() ? outcome->error().message() : "(no failure)";
    }
};

const char* kInitialized = R"({"jsonrpc":"2.0","id":{id},"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}}}})";

TEST_F(MCPClientTest, LinesAreReadWhateverPiecesTheyComeInAndOnlyResponsesCount)
{
    std::string listed = R"({"jsonrpc":"2.0","id":{id},"result":{"tools":[{"name":"first"}]}})";
    json script {
        // The handshake's answer in two pieces.
        { "initialize", { { { "write", std::string(kInitialized).substr(0, 30) } }, { { "pause", 200 } },
                            { { "write", std::string(kInitialized).substr(30) + "\n" } } } },
        // Then lines that answer nothing, the server's own request with the
        // id of our next one, and two answers in one piece.
        { "tools/list", { { { "write", "not json\n\n[1,2]\n{}\n\"text\"\n"
                                       R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})" "\n"
                                       R"({"jsonrpc":"2.0","id":3,"method":"ping"})" "\n" } },
                            { { "write", listed + "\n" + R"({"jsonrpc":"2.0","id":3,"result":{"tools":[{"name":"second"}]}})" "\n" } } } },
    };
    auto& client = MCPClient::mcpClientFor(scripted(script), "notes");
    std::vector<MCPOutcome> outcomes;
    for (int i = 0; i < 2; ++i)
        client.request("tools/list", json::object(), MCPClient::Force::No, [&](MCPOutcome outcome) { outcomes.push_back(std::move(outcome)); });
    ASSERT_TRUE(env.loop.runUntil([&] { return outcomes.size() == 2; }, 20s));
    ASSERT_TRUE(outcomes[0].has_value() && outcomes[1].has_value());
    EXPECT_EQ(outcomes[0].value(), json::parse(R"({"tools":[{"name":"first"}]})"));
    EXPECT_EQ(outcomes[1].value(), json::parse(R"({"tools":[{"name":"second"}]})"));
}

TEST_F(MCPClientTest, AnEndlessLineStopsTheServerAndTheNextCallStartsAgain)
{
    json script { { "initialize", { { { "write", std::string(kInitialized) + "\n" } } } },
        { "tools/call", { { { "flood", 17 << 20 } }, { { "pause", 60000 } } } },
        { "tools/list", { { { "write", R"({"jsonrpc":"2.0","id":{id},"result":{"tools":[]}})" "\n" } } } } };
    auto server = scripted(script);
    auto& client = MCPClient::mcpClientFor(server, "notes");
    int group = client.processId();
    // Taken now: once its process's end is handled, the client may go at any turn of the loop.
    auto weak = client.weakPtr();
    std::vector<std::string> failures;
    auto failed = [&](MCPOutcome outcome) { failures.push_back(outcome.has_value() ? "(answered)" : outcome.error().message()); };
    client.request("tools/call", json::object(), MCPClient::Force::No, failed);
    client.request("tools/call", json::object(), MCPClient::Force::No, failed);
    ASSERT_TRUE(env.loop.runUntil([&] { return failures.size() == 2; }, 30s));
    EXPECT_EQ(failures, std::vector<std::string>(2, "the server stopped"));
    EXPECT_TRUE(env.loop.runUntil([&] { return test::livingMembers(group) == 0; }, 10s));
    // Once its end is handled, the client is gone.
    ASSERT_TRUE(env.loop.runUntil([&] { return !weak; }, 10s));
    auto& again = MCPClient::mcpClientFor(server, "notes");
    EXPECT_NE(again.processId(), group);
    auto listed = ask(again, "tools/list");
    ASSERT_TRUE(listed && listed->has_value()) << failure(listed);
}

TEST_F(MCPClientTest, ALineOfMegabytesIsParsedOffTheMainLoop)
{
    // An answer just under the line limit, of many small values: slow to parse.
    const std::string head = R"({"jsonrpc":"2.0","id":{id},"result":{"tools":[0)";
    const std::size_t zeros = (MCPClient::kLineLimit - head.size() - 8) / 2;
    json script { { "initialize", { { { "write", std::string(kInitialized) + "\n" } } } },
        { "tools/list", { { { "write", head } }, { { "repeat", { ",0", zeros } } }, { { "write", "]}}\n" } } } } };
    auto& client = MCPClient::mcpClientFor(scripted(script), "notes");
    std::optional<MCPOutcome> outcome;
    client.request("tools/list", json::object(), MCPClient::Force::No, [&](MCPOutcome answer) { outcome.emplace(std::move(answer)); });
    // The loop looks at the condition between its tasks: a long turn is a task that held it.
    test::LongestTurn turns;
    ASSERT_TRUE(env.loop.runUntil([&] {
        turns.look();
        return outcome.has_value();
    }, 30s));
    ASSERT_TRUE(outcome->has_value()) << failure(outcome);
    EXPECT_EQ(outcome->value()["tools"].size(), zeros + 1);
    EXPECT_LT(turns.longest(), 100ms);
}

TEST_F(MCPClientTest, AFailedHandshakeFailsEveryCallWithItsText)
{
    json script { { "initialize", { { { "write", R"({"jsonrpc":"2.0","id":{id},"error":{"code":-32602,"message":"unsupported version"}})" "\n" } } } } };
    auto server = scripted(script);
    auto& client = MCPClient::mcpClientFor(server, "notes");
    EXPECT_EQ(failure(ask(client, "tools/list")), "unsupported version");
    // The process still runs: the same client answers the same, at once.
    auto& same = MCPClient::mcpClientFor(server, "notes");
    EXPECT_EQ(&same, &client);
    EXPECT_EQ(failure(ask(same, "tools/call")), "unsupported version");
}

TEST_F(MCPClientTest, ServersThatCannotRunStopAndTheirPATHIsTheToolSearchPath)
{
    struct Case {
        const char* name;
        connections::MCPServers::Server server;
    };
    auto nodeWithoutPath = scripted(json::object());
    nodeWithoutPath.env = { { "PATH", "/nonexistent" } };
    const Case cases[] = {
        { "no command", { "bare", "Claude", std::nullopt, {}, {} } },
        { "a command nowhere", { "gone", "Claude", "no-such-mcp-server-here", {}, {} } },
        { "PATH replaced by the entry's", nodeWithoutPath },
    };
    for (const auto& c : cases) {
        auto& client = MCPClient::mcpClientFor(c.server, "notes");
        EXPECT_EQ(failure(ask(client, "tools/list")), "the server stopped") << c.name;
    }

    // ~/.local/bin comes first on the server's PATH.
    auto launcher = env.paths.home / ".local/bin/scripted-mcp";
    test::writeFile(launcher, "#!/bin/sh\nexec node \"$@\"\n");
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    auto viaLauncher = scripted({ { "initialize", { { { "write", std::string(kInitialized) + "\n" } } } },
        { "tools/list", { { { "write", R"({"jsonrpc":"2.0","id":{id},"result":{"tools":[]}})" "\n" } } } } });
    viaLauncher.command = "scripted-mcp";
    auto listed = ask(MCPClient::mcpClientFor(viaLauncher, "notes"), "tools/list");
    ASSERT_TRUE(listed && listed->has_value()) << failure(listed);
}

TEST_F(MCPClientTest, TheAppKeyCarriesTheTrialRun)
{
    EXPECT_EQ(MCPClient::appKey("notes"), "notes");
    env.defaults.set(core::UserDefaults::kTrialRunKey, true);
    EXPECT_EQ(MCPClient::appKey("notes"), "notes.trial");
}

} // namespace
