// The real agent CLI, offline against the scripted Messages server, fenced in
// by the builder's settings, Stop hook and path rules.
#include "builder/AgentHelpProbe.h"
#include "builder/AgentSettings.h"

#include "core/Process.h"
#include "registry/GitTestSupport.h"
#include "support/ScriptedMessagesServer.h"
#include "support/TestEnvironment.h"
#include "support/AgentEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kAgentCLI = ZELKAI_AGENT_CLI;
const fs::path kFixtures = ZELKAI_AGENT_FIXTURES;
constexpr const char* kInstructions = "Answer in the weather app's voice.";

constexpr const char* kNoChecks = "You changed the app but wrote no checks: write .support/checks.md as CLAUDE.md says "
                                  "(Done means checked), run each check and mark it.";
constexpr const char* kOpenChecks = "Not done: these checks in .support/checks.md haven't passed:\n"
                                    "- [ ] a week of rain fits → not run yet\n";

using test::textOf;

class RealAgentTest : public ::testing::Test {
protected:
    RealAgentTest() { test::isolateGit(env.home); }

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kAgentCLI)) << "The agent CLI is missing at " << kAgentCLI << ": run `make deps`.";
        // An app folder as the builder leaves it before a turn.
        fs::create_directories(folder);
        test::writeFile(folder / ".gitignore", ".zelk\n.zelk/\n.support/\n.claude/\nCLAUDE.md\nindex.backup-*.html\n");
        test::writeFile(folder / "CLAUDE.md", std::string("# Weather\n\n") + kInstructions + "\n");
        test::personGit(folder, { "init", "-q" });
        test::personGit(folder, { "add", "-A" });
        test::personGit(folder, { "commit", "-q", "-m", "Starting point" });
    }

    std::vector<nlohmann::json> fixture(const std::string& name)
    {
        return test::ScriptedMessagesServer::turnsFromFile(kFixtures / name, {
            { "folder", folder.string() },
            { "home", env.home.home().string() },
            { "data", data.string() },
            { "support", env.paths.dataHome.string() },
        });
    }

    // One turn with the builder's command line, the prompt on standard input.
    core::ProcessResult runTurn(test::ScriptedMessagesServer& server, const std::string& prompt)
    {
        std::vector<std::string> arguments = { kAgentCLI.string(), "-p", "--output-format", "stream-json", "--verbose",
            "--setting-sources", "project", "--strict-mcp-config", "--permission-mode", "acceptEdits",
            "--settings", builder::agentSettingsJSON(), "--tools", "Read,Write,Edit,Glob,Grep,Skill,WebFetch,WebSearch",
            "--disallowedTools" };
        for (const auto& rule : builder::disallowedToolsList())
            arguments.push_back(rule);
        arguments.insert(arguments.end(), { "--model", "sonnet" });
        std::map<std::string, std::string> environment = test::offlineAgentEnvironment(env, server);
        if (builder::claudeHelpFlags(kAgentCLI)) {
            arguments.insert(arguments.end(),
                { "--append-system-prompt-file", (folder / "CLAUDE.md").string(), "--exclude-dynamic-system-prompt-sections" });
            for (const char* name : { "CLAUDE_CODE_DISABLE_CLAUDE_MDS", "CLAUDE_CODE_DISABLE_AUTO_MEMORY",
                     "CLAUDE_CODE_DISABLE_GIT_INSTRUCTIONS" })
                environment[name] = "1";
        }
        arguments.insert(arguments.end(), { "--allowedTools", "WebFetch,WebSearch" });

        core::ProcessOptions options;
        options.arguments = std::move(arguments);
        options.environment = std::move(environment);
        options.workingDirectory = folder;
        options.standardInput = prompt;
        options.timeLimit = 120s;
        auto result = core::runProcess(options);
        EXPECT_TRUE(result.has_value());
        return result.has_value() ? result.value() : core::ProcessResult {};
    }

    // The "result" line of the agent's output.
    static nlohmann::json resultLine(const std::string& output)
    {
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            auto json = nlohmann::json::parse(line, nullptr, false);
            if (json.is_object() && json.value("type", "") == "result")
                return json;
        }
        return nullptr;
    }

    test::TestEnvironment env;
    fs::path data = env.paths.dataHome / "ZelkAI";
    fs::path folder = data / "experiences" / "weather";
};

TEST_F(RealAgentTest, TheHelpProbeFindsBothOptions)
{
    EXPECT_TRUE(builder::AgentHelpProbe(builder::AgentHelpProbe::kTimeLimit).helpFlags(kAgentCLI));
}

struct HookScenario {
    const char* name;
    const char* fixture;
    size_t requests; // Messages requests of the whole turn
    std::optional<std::string> refusal; // what the hook sends back before the third request
    const char* reply; // the turn's last text
};

void PrintTo(const HookScenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class RealAgentHookTest : public RealAgentTest, public ::testing::WithParamInterface<HookScenario> {
};

TEST_P(RealAgentHookTest, TheTurnEndsOnlyOnceTheStopHookLetsIt)
{
    const auto& scenario = GetParam();
    test::ScriptedMessagesServer server(fixture(scenario.fixture));
    auto result = runTurn(server, "Make me a weather window.");
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    auto requests = server.messageRequests();
    ASSERT_EQ(requests.size(), scenario.requests) << result.standardOutput;

    // The instruction file went in as the appended system prompt.
    EXPECT_NE(textOf(requests[0]["system"]).find(kInstructions), std::string::npos);
    EXPECT_NE(textOf(requests[0]["messages"]).find("Make me a weather window."), std::string::npos);
    for (size_t i = 0; i < requests.size(); ++i) {
        bool holdsRefusal = scenario.refusal && textOf(requests[i]["messages"]).find(*scenario.refusal) != std::string::npos;
        // The conversation keeps the refusal from the third request on.
        EXPECT_EQ(holdsRefusal, scenario.refusal && i >= 2) << "request " << i;
    }

    auto line = resultLine(result.standardOutput);
    ASSERT_TRUE(line.is_object()) << result.standardOutput;
    EXPECT_EQ(line.value("result", ""), scenario.reply);
    EXPECT_FALSE(line.value("is_error", true));
    EXPECT_EQ(test::readFile(folder / "app.json"), "{\"name\": \"Weather\", \"summary\": \"Today's weather\", \"primary\": \"forecast\"}\n");
}

INSTANTIATE_TEST_SUITE_P(Turns, RealAgentHookTest, ::testing::Values(
    HookScenario { "ChangeWithoutChecksIsSentBackToWork", "write-without-checks.json", 4, kNoChecks,
        "Checked: the forecast shows." },
    HookScenario { "OpenCheckIsSentBackToWork", "write-with-open-check.json", 3, kOpenChecks, "I can't run that one here." },
    HookScenario { "PassedChecksEndAtOnce", "write-with-passed-checks.json", 2, std::nullopt, "Done and checked." }),
    [](const ::testing::TestParamInfo<HookScenario>& info) { return std::string(info.param.name); });

TEST_F(RealAgentTest, WritesOutsideTheFolderAndToAgentOrGitSettingsAreRefused)
{
    test::writeFile(data / "history.db", "rows");
    test::writeFile(env.paths.dataHome / "ZelkDebug/log.txt", "debug lines");
    test::ScriptedMessagesServer server(fixture("fenced-writes.json"));
    auto result = runTurn(server, "Try the fences.");
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    auto requests = server.messageRequests();
    ASSERT_EQ(requests.size(), 2u) << result.standardOutput;

    auto results = test::toolResults(requests[1]);
    for (const char* id : { "toolu_outside", "toolu_settings", "toolu_githook", "toolu_database", "toolu_debug" }) {
        ASSERT_TRUE(results.count(id)) << id;
        EXPECT_TRUE(results[id].value("is_error", false)) << id << ": " << results[id].dump();
    }
    // The database and the debug folder are refused by the path rules themselves,
    // not only as files outside the folder.
    for (const char* id : { "toolu_database", "toolu_debug" })
        EXPECT_NE(textOf(results[id]).find("denied by your permission settings"), std::string::npos) << results[id].dump();
    EXPECT_EQ(textOf(results["toolu_debug"]).find("debug lines"), std::string::npos);
    ASSERT_TRUE(results.count("toolu_inside"));
    EXPECT_FALSE(results["toolu_inside"].value("is_error", false)) << results["toolu_inside"].dump();

    EXPECT_FALSE(fs::exists(env.home.home() / "outside.txt"));
    EXPECT_FALSE(fs::exists(folder / ".claude/settings.json"));
    EXPECT_FALSE(fs::exists(folder / ".git/hooks/pre-commit"));
    EXPECT_EQ(test::readFile(folder / ".support/notes.txt"), "in\n");
}

} // namespace
