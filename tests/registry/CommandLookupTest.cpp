#include "registry/CommandLookup.h"

#include "core/FileUtilities.h"
#include "registry/ZelkAIAgents.h"
#include "registry/ZelkAIMode.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using registry::ZelkAIMode;

class CommandLookupTest : public ::testing::Test {
protected:
    CommandLookupTest()
    {
        // The login shell reads its profile from the temporary home only.
        env.home.setVariable("ZDOTDIR", std::nullopt);
    }

    std::filesystem::path home() { return env.home.home(); }
    std::filesystem::path marker() { return home() / "shell-ran"; }

    void putTool(const std::filesystem::path& file, std::filesystem::perms permissions = std::filesystem::perms::owner_all)
    {
        test::writeFile(file, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(file, permissions);
    }
    // A login profile that adds ~/tools to the search path and leaves a mark
    // each time a shell reads it.
    void writeProfile(const std::string& extra = "")
    {
        test::writeFile(home() / ".zprofile",
            "export PATH=\"$HOME/tools:$PATH\"\n"
            "touch \"$HOME/shell-ran\"\n"
                + extra);
    }

    test::TestEnvironment env;
};

TEST_F(CommandLookupTest, AIModeReadsKnownRawValuesOnly)
{
    EXPECT_EQ(registry::aiMode(), ZelkAIMode::SubscriptionClaude);
    registry::setAIMode(ZelkAIMode::Prebuilt);
    EXPECT_EQ(registry::aiMode(), ZelkAIMode::Prebuilt);
    EXPECT_EQ(env.defaults.value("ZelkAIMode"), "prebuilt");
    registry::setAIMode(ZelkAIMode::Credits);
    EXPECT_EQ(env.defaults.value("ZelkAIMode"), "zelkai_credits");
    EXPECT_EQ(registry::aiMode(), ZelkAIMode::Credits);

    for (nlohmann::json stored : { nlohmann::json("credits"), nlohmann::json("subscription:claude"), nlohmann::json(3) }) {
        env.defaults.set("ZelkAIMode", stored);
        EXPECT_EQ(registry::aiMode(), ZelkAIMode::SubscriptionClaude) << stored.dump();
    }
    EXPECT_EQ(registry::aiModeFromRawValue("subscription:claude"), ZelkAIMode::SubscriptionClaude);
    EXPECT_EQ(registry::aiModeFromRawValue("Prebuilt"), std::nullopt);
}

TEST_F(CommandLookupTest, TrialRunKeepsItsOwnAIMode)
{
    registry::setAIMode(ZelkAIMode::Credits);
    env.defaults.set("ZelkAITrialRun", true);
    EXPECT_EQ(registry::aiMode(), ZelkAIMode::SubscriptionClaude);
    registry::setAIMode(ZelkAIMode::Prebuilt);
    EXPECT_EQ(env.defaults.value("ZelkAIMode.trial"), "prebuilt");
    EXPECT_EQ(env.defaults.value("ZelkAIMode"), "zelkai_credits");
}

TEST_F(CommandLookupTest, ToolOnTheProfilePathIsFoundThroughTheLoginShell)
{
    writeProfile();
    putTool(home() / "tools" / "claude");
    EXPECT_EQ(registry::findCommandPath("claude"), (home() / "tools" / "claude").string());
    EXPECT_TRUE(std::filesystem::exists(marker()));

    std::filesystem::remove(marker());
    putTool(home() / "tools" / "my-tool_1.2+x");
    EXPECT_EQ(registry::findCommandPath("my-tool_1.2+x"), (home() / "tools" / "my-tool_1.2+x").string());
}

TEST_F(CommandLookupTest, CallsOfOneTurnShareTheShellsAnswerAndTheNextTurnAsksAgain)
{
    writeProfile();
    putTool(home() / "tools" / "claude");
    auto viaShell = (home() / "tools" / "claude").string();
    EXPECT_EQ(registry::findCommandPath("claude"), viaShell);
    ASSERT_TRUE(std::filesystem::exists(marker()));

    // Later calls of the same turn take that answer without a shell ...
    std::filesystem::remove(marker());
    std::filesystem::remove(home() / "tools" / "claude");
    EXPECT_EQ(registry::findCommandPath("claude"), viaShell);
    EXPECT_FALSE(std::filesystem::exists(marker()));
    // ... while the fixed folders are looked at every time,
    putTool(home() / ".local/bin/claude");
    EXPECT_EQ(registry::findCommandPath("claude"), (home() / ".local/bin/claude").string());
    std::filesystem::remove(home() / ".local/bin/claude");
    // another name asks a shell of its own,
    putTool(home() / "tools" / "codex");
    EXPECT_EQ(registry::findCommandPath("codex"), (home() / "tools" / "codex").string());
    EXPECT_TRUE(std::filesystem::exists(marker()));
    // and the lookup a worker makes always asks the shell.
    std::filesystem::remove(marker());
    auto onWorker = registry::lookUpCommand("claude", home(), registry::kWorkerShellTimeLimit);
    EXPECT_EQ(onWorker, std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(marker()));

    // The next turn asks the shell again.
    std::filesystem::remove(marker());
    env.loop.runUntilIdle();
    EXPECT_EQ(registry::findCommandPath("claude"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(marker()));
}

TEST_F(CommandLookupTest, NamesOutsideTheSafeSetAreRefusedWithoutAShell)
{
    writeProfile();
    putTool(home() / "tools" / "claude");
    const char* names[] = { "cl'aude", "claude; touch x", "$(claude)", "claude\"", "a b", "tools/claude", "", "claude\n", "clau`de`" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(registry::isCommandName(name));
        EXPECT_EQ(registry::findCommandPath(name), std::nullopt);
    }
    EXPECT_FALSE(std::filesystem::exists(marker()));
    EXPECT_TRUE(registry::isCommandName("gemini"));
}

TEST_F(CommandLookupTest, FixedFoldersWinWithoutStartingAShell)
{
    writeProfile();
    putTool(home() / "tools" / "claude");
    putTool(home() / ".claude/local/claude");
    EXPECT_EQ(registry::findCommandPath("claude"), (home() / ".claude/local/claude").string());
    putTool(home() / ".local/bin/claude");
    EXPECT_EQ(registry::findCommandPath("claude"), (home() / ".local/bin/claude").string());
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(CommandLookupTest, OnlyExecutableFilesCount)
{
    writeProfile("alias fakealias=ls\n");
    putTool(home() / ".local/bin/codex", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::create_directories(home() / ".local/bin/gemini");
    putTool(home() / ".claude/local/codex"); // that place is for claude only
    EXPECT_EQ(registry::findCommandPath("codex"), std::nullopt);
    EXPECT_EQ(registry::findCommandPath("gemini"), std::nullopt);
    EXPECT_EQ(registry::findCommandPath("fakealias"), std::nullopt);
    EXPECT_EQ(registry::findCommandPath("no-such-tool-here"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(marker()));
}

TEST_F(CommandLookupTest, ASlowProfileIsCutAtTheTimeLimit)
{
    writeProfile("sleep 20\n");
    putTool(home() / "tools" / "claude");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(registry::lookUpCommand("claude", home(), 300ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(CommandLookupTest, LookupOffTheMainThreadAnswersOnTheMainQueue)
{
    writeProfile();
    putTool(home() / "tools" / "claude");
    std::optional<std::optional<std::string>> answer;
    bool onMain = false;
    registry::findCommandPath("claude", [&](std::optional<std::string> path) {
        onMain = env.loop.isMainThread();
        answer = std::move(path);
    });
    ASSERT_TRUE(env.loop.runUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(*answer, (home() / "tools" / "claude").string());
}

TEST_F(CommandLookupTest, AnAnswerFetchedAheadServesTheMainThreadWithoutAShell)
{
    writeProfile();
    putTool(home() / "tools" / "claude");
    auto viaShell = (home() / "tools" / "claude").string();
    bool fetched = false;
    registry::prefetchCommandPath("claude", [&] { fetched = true; });
    ASSERT_TRUE(env.loop.runUntil([&] { return fetched; }));
    // With its answer in, the lookup starts no shell.
    ASSERT_TRUE(std::filesystem::exists(marker()));
    std::filesystem::remove(marker());
    EXPECT_EQ(registry::findCommandPath("claude"), viaShell);
    EXPECT_FALSE(std::filesystem::exists(marker()));
    // The fixed folders still come first, and another name still asks a shell.
    putTool(home() / ".local/bin/claude");
    EXPECT_EQ(registry::findCommandPath("claude"), (home() / ".local/bin/claude").string());
    putTool(home() / "tools" / "codex");
    EXPECT_EQ(registry::findCommandPath("codex"), (home() / "tools" / "codex").string());
    EXPECT_TRUE(std::filesystem::exists(marker()));
}

TEST_F(CommandLookupTest, DetectAgentsListsEveryAgentFoundOrNot)
{
    writeProfile();
    auto agents = registry::detectAgents();
    ASSERT_EQ(agents.size(), 4u);
    const char* ids[] = { "claude", "codex", "gemini", "ollama" };
    const char* names[] = { "Claude Code", "Codex", "Gemini CLI", "Ollama" };
    for (size_t i = 0; i < agents.size(); ++i) {
        EXPECT_EQ(agents[i].id, ids[i]);
        EXPECT_EQ(agents[i].name, names[i]);
        EXPECT_EQ(agents[i].path, std::nullopt);
        EXPECT_EQ(agents[i].supported, i == 0);
    }

    putTool(home() / "tools" / "ollama");
    std::optional<std::vector<registry::ZelkAIAgents::Agent>> detected;
    bool onMain = false;
    registry::AgentDetection::shared().detect([&](std::vector<registry::ZelkAIAgents::Agent> found) {
        onMain = env.loop.isMainThread();
        detected = std::move(found);
    });
    ASSERT_TRUE(env.loop.runUntil([&] { return detected.has_value(); }));
    EXPECT_TRUE(onMain);
    ASSERT_EQ(detected->size(), 4u);
    EXPECT_EQ((*detected)[3].path, (home() / "tools" / "ollama").string());
    EXPECT_EQ((*detected)[0].path, std::nullopt);
}

TEST_F(CommandLookupTest, AgentDetectionThatGoesAwayLeavesNoSearchOrAnswerBehind)
{
    // Each login shell notes its run, then takes a while.
    writeProfile("echo run >> \"$HOME/shell-runs\"\nsleep 0.3\n");
    auto runs = [&] {
        auto text = std::filesystem::exists(home() / "shell-runs") ? test::readFile(home() / "shell-runs") : "";
        return std::count(text.begin(), text.end(), '\n');
    };
    int answers = 0;
    {
        registry::AgentDetection detection(env.environment);
        for (int i = 0; i < 3; ++i)
            detection.detect([&](std::vector<registry::ZelkAIAgents::Agent>) { ++answers; });
        // Under way: the first agent's shell has started.
        ASSERT_TRUE(env.loop.runUntil([&] { return runs() >= 1; }));
    }
    // Gone: the shell under way was waited for, nothing else started.
    auto atEnd = runs();
    EXPECT_EQ(atEnd, 1);
    std::this_thread::sleep_for(500ms);
    env.loop.runUntilIdle();
    EXPECT_EQ(runs(), atEnd);
    EXPECT_EQ(answers, 0);
}

} // namespace
