// One turn of the real agent CLI, offline against the scripted Messages
// server, read the way the builder reads it.
#include "builder/AgentOutput.h"

#include "builder/RecordedTurn.h"
#include "builder/RecordingChat.h"
#include "support/AgentEnvironment.h"
#include "support/ScriptedMessagesServer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kAgentCLI = ZELKAI_AGENT_CLI;
const fs::path kFixtures = ZELKAI_AGENT_FIXTURES;

TEST(AgentStream, ARealTurnArrivesAsChatCallsInOrder)
{
    ASSERT_TRUE(fs::exists(kAgentCLI)) << "The agent CLI is missing at " << kAgentCLI << ": run `make deps`.";
    test::TestEnvironment env;
    fs::path folder = env.paths.dataHome / "ZelkAI" / "experiences" / "timer";
    test::writeFile(folder / "features" / "timer" / "feature.json", R"({"name": "Timer"})");
    test::ScriptedMessagesServer server(test::ScriptedMessagesServer::turnsFromFile(kFixtures / "timer-turn.json", { { "folder", folder.string() } }));

    core::ProcessOptions options;
    options.arguments = { kAgentCLI.string(), "-p", "--output-format", "stream-json", "--verbose", "--setting-sources", "project",
        "--strict-mcp-config", "--permission-mode", "acceptEdits", "--tools", "Read,Write,Edit,Glob,Grep", "--model", "sonnet" };
    options.environment = test::offlineAgentEnvironment(env, server);
    options.workingDirectory = folder;
    options.standardInput = "Make the timer count down from five minutes.";
    options.timeLimit = 120s;

    test::RecordingChat chat(folder / ".support");
    std::optional<builder::AgentTurnEnd> end;
    auto handlers = builder::agentOutputHandlers(chat.makeWeakPtr(), [&](builder::AgentTurnEnd turnEnd) { end = std::move(turnEnd); });
    // Set ZELKAI_RECORD_AGENT_STREAM to a file to keep the raw lines, as the replay fixture was made.
    std::vector<std::string> raw;
    handlers.prepareOutputLine = [&raw, prepare = handlers.prepareOutputLine](std::string line) {
        raw.push_back(line);
        return prepare(std::move(line));
    };
    core::ChildProcess agent(env.loop);
    ASSERT_TRUE(agent.start(options, std::move(handlers)).has_value());
    ASSERT_TRUE(env.loop.runUntil([&] { return end.has_value(); }));
    if (const char* record = std::getenv("ZELKAI_RECORD_AGENT_STREAM")) {
        std::ofstream out(record, std::ios::binary);
        for (const auto& line : raw)
            out << line << '\n';
    }

    EXPECT_EQ(end->exitCode, 0) << end->errors.text();
    EXPECT_EQ(chat.calls, test::kTimerTurnCalls);
    EXPECT_EQ(chat.fields.lastText, "The timer now counts down — from five minutes.");
    EXPECT_TRUE(chat.fields.turnChanges);
    EXPECT_FALSE(chat.fields.resultError);
    EXPECT_EQ(chat.fields.turnSteps.size(), 2u); // the notes; the window keeps the steps it is given
    auto session = builder::RunFiles(folder / ".support").readSessionID();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->size(), 36u) << *session;
    EXPECT_TRUE(fs::exists(folder / ".support" / "session-meta.json"));
    EXPECT_GT(chat.fields.usageTokens.turns, 0);
    EXPECT_GT(chat.fields.usageTokens.output, 0);
    EXPECT_NE(test::readFile(folder / "index.html").find("café"), std::string::npos);
}

} // namespace
