#include "connections/MCPClient.h"
#include "connections/MCPMessages.h"
#include "connections/MCPServers.h"
#include "core/Process.h"
#include "support/AgentEnvironment.h"
#include "support/ProcessGroup.h"
#include "support/ScriptedMessagesServer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

using connections::MCPClient;
using connections::MCPMessages;
using connections::MCPOutcome;
using nlohmann::json;
using namespace std::chrono_literals;

// The client against a real MCP server made with the pinned SDK on Node.js.
struct MCPStdioServerTest : testing::Test {
    test::TestEnvironment env;

    // The file of what the server read, one per name.
    std::filesystem::path log(const std::string& name = "input") const { return env.paths.home / (name + ".jsonl"); }
    connections::MCPServers::Server server(const std::string& name = "tools", const std::string& logName = "input") const
    {
        return { name, "Claude Code", "node",
            { std::string(ZELKAI_TESTS_DIR) + "/support/mcp-stdio-server.mjs", ZELKAI_NPM_DIR, log(logName).string() }, {} };
    }

    // What the server read, one message a line.
    std::vector<json> received(const std::string& logName = "input") const
    {
        std::vector<json> messages;
        std::istringstream lines(test::readFile(log(logName)));
        for (std::string line; std::getline(lines, line);)
            messages.push_back(json::parse(line, nullptr, false));
        return messages;
    }

    // The page's reply to a tool call made now.
    struct Reply {
        std::optional<json> result;
        std::optional<std::string> error;
        bool done = false;
    };
    std::shared_ptr<Reply> call(MCPClient& client, const std::string& tool, const json& arguments = json::object())
    {
        auto reply = std::make_shared<Reply>();
        client.request("tools/call", { { "name", tool }, { "arguments", arguments } }, MCPClient::Force::No,
            [reply, tool](MCPOutcome outcome) {
                MCPMessages::toolCallReply(outcome, "tools", tool, [reply](const json* result, const std::string* error) {
                    if (result)
                        reply->result = *result;
                    if (error)
                        reply->error = *error;
                    reply->done = true;
                });
            });
        return reply;
    }
    bool waitFor(const std::shared_ptr<Reply>& reply) { return env.loop.runUntil([&] { return reply->done; }, 30s); }
};

TEST_F(MCPStdioServerTest, ListingsMadeDuringTheHandshakeFollowItAndToolsAnswer)
{
    auto& client = MCPClient::mcpClientFor(server(), "notes");
    std::vector<MCPOutcome> listings;
    for (int i = 0; i < 2; ++i)
        client.request("tools/list", json::object(), MCPClient::Force::No, [&](MCPOutcome outcome) { listings.push_back(std::move(outcome)); });
    ASSERT_TRUE(env.loop.runUntil([&] { return listings.size() == 2; }, 30s));
    for (const auto& listing : listings) {
        ASSERT_TRUE(listing.has_value()) << listing.error().message();
        std::vector<std::string> names;
        for (const auto& tool : listing.value()["tools"])
            names.push_back(tool["name"]);
        EXPECT_EQ(names, (std::vector<std::string> { "echo", "add", "slow", "exit", "helper", "detached" }));
    }
    auto sent = received();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0]["method"], "initialize");
    EXPECT_EQ(sent[0]["id"], 1);
    EXPECT_EQ(sent[0]["params"]["clientInfo"]["name"], "ZelkAI");
    EXPECT_EQ(sent[1], MCPMessages::initializedNotification());
    EXPECT_EQ(sent[2], MCPMessages::requestMessage(2, "tools/list", json::object()));
    EXPECT_EQ(sent[3], MCPMessages::requestMessage(3, "tools/list", json::object()));

    auto echoed = call(client, "echo", { { "text", "hello there" } });
    auto added = call(client, "add", { { "a", 2 }, { "b", 40 } });
    ASSERT_TRUE(waitFor(echoed) && waitFor(added));
    EXPECT_EQ(echoed->result, json::parse(R"({"text":"hello there","content":[{"type":"text","text":"hello there"}]})"));
    EXPECT_EQ(added->result.value_or(json())["data"], 42);
    auto wrong = call(client, "add", { { "a", "two" } });
    ASSERT_TRUE(waitFor(wrong));
    EXPECT_TRUE(wrong->error.value_or("").starts_with("tools.add: ")) << wrong->result.value_or(json()).dump();
}

TEST_F(MCPStdioServerTest, AServerThatExitsMidCallIsStartedAgainWithIdsFromOne)
{
    auto& client = MCPClient::mcpClientFor(server(), "notes");
    auto first = client.processId();
    auto weak = client.weakPtr();
    auto ended = call(client, "exit");
    ASSERT_TRUE(waitFor(ended));
    EXPECT_EQ(ended->error, "tools.exit: the server stopped");
    ASSERT_TRUE(env.loop.runUntil([&] { return !weak; }));

    std::filesystem::remove(log());
    auto& again = MCPClient::mcpClientFor(server(), "notes");
    EXPECT_NE(again.processId(), first);
    auto echoed = call(again, "echo", { { "text", "back" } });
    ASSERT_TRUE(waitFor(echoed));
    EXPECT_EQ(echoed->result.value_or(json())["text"], "back");
    auto sent = received();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["id"], 1);
    EXPECT_EQ(sent[2]["id"], 2);
}

TEST_F(MCPStdioServerTest, ACallUnansweredForAMinuteFailsAndTheServerStopsWhenIdle)
{
    auto& client = MCPClient::mcpClientFor(server(), "notes");
    int group = client.processId();
    auto helper = call(client, "helper");
    ASSERT_TRUE(waitFor(helper));
    int grandchild = std::stoi(helper->result.value_or(json())["text"].get<std::string>());
    EXPECT_TRUE(test::isLiving(grandchild));

    auto slow = call(client, "slow", { { "seconds", 3600 } });
    ASSERT_TRUE(env.loop.runUntil([&] { return received().size() == 4; })) << json(received()).dump();
    env.loop.advanceBy(59s);
    EXPECT_FALSE(slow->done);
    env.loop.advanceBy(2s);
    EXPECT_EQ(slow->error, "tools.slow: the tool took over a minute");
    EXPECT_TRUE(client.isRunning());

    // Ten minutes after the last request, the server and what it started end.
    env.loop.advanceBy(538s);
    env.loop.runUntilIdle();
    EXPECT_TRUE(client.isRunning());
    env.loop.advanceBy(1s);
    EXPECT_TRUE(env.loop.runUntil([&] { return test::livingMembers(group) == 0; }, 10s));
    EXPECT_FALSE(test::isLiving(grandchild));
}

TEST_F(MCPStdioServerTest, StoppingOneAppsClientsLeavesAnotherAppWhoseIdStartsAlike)
{
    auto& notes = MCPClient::mcpClientFor(server(), "notes");
    auto& other = MCPClient::mcpClientFor(server("tools", "other"), "notes-2");
    int notesGroup = notes.processId();
    auto helper = call(notes, "helper");
    ASSERT_TRUE(waitFor(helper));
    int grandchild = std::stoi(helper->result.value_or(json())["text"].get<std::string>());
    auto waiting = call(notes, "slow", { { "seconds", 3600 } });
    ASSERT_TRUE(env.loop.runUntil([&] { return received().size() == 4; })) << json(received()).dump();

    MCPClient::stopMCPClients("notes");
    // The page hears at once, not after the minute.
    EXPECT_EQ(waiting->error, "tools.slow: the server stopped");
    EXPECT_TRUE(env.loop.runUntil([&] { return test::livingMembers(notesGroup) == 0; }, 10s));
    EXPECT_FALSE(test::isLiving(grandchild));

    EXPECT_TRUE(other.isRunning());
    auto echoed = call(other, "echo", { { "text", "still here" } });
    ASSERT_TRUE(waitFor(echoed));
    EXPECT_EQ(echoed->result.value_or(json())["text"], "still here");
    EXPECT_EQ(&MCPClient::mcpClientFor(server("tools", "other"), "notes-2"), &other);
}

TEST_F(MCPStdioServerTest, AServerAddedWithTheAgentCLIIsReadBackAndAnswers)
{
    test::ScriptedMessagesServer messages(std::vector<json> {});
    core::ProcessOptions options;
    auto entry = server("echo-tools");
    options.arguments = { ZELKAI_AGENT_CLI, "mcp", "add", "--scope", "user", entry.name, "-e", "GREETING=hi", "--", *entry.command };
    options.arguments.insert(options.arguments.end(), entry.args.begin(), entry.args.end());
    options.environment = test::offlineAgentEnvironment(env, messages);
    options.workingDirectory = env.paths.home;
    options.timeLimit = 60s;
    auto added = core::runProcess(options);
    ASSERT_TRUE(added.has_value());
    ASSERT_TRUE(added.value().succeeded()) << added.value().standardOutput << added.value().standardError;

    auto configs = connections::mcpServerConfigs();
    ASSERT_EQ(configs.size(), 1u);
    entry.env = { { "GREETING", "hi" } };
    EXPECT_EQ(configs[0], entry);

    auto echoed = call(MCPClient::mcpClientFor(configs[0], MCPClient::appKey("notes")), "echo", { { "text", "from the file" } });
    ASSERT_TRUE(waitFor(echoed));
    EXPECT_EQ(echoed->result.value_or(json())["text"], "from the file");
}

} // namespace
