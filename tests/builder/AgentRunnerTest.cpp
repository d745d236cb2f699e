// The kit's runner script under this machine's Node.js, with a stand-in SDK
// module that answers the options it was given.
#include "builder/AgentKit.h"
#include "builder/AgentLaunch.h"

#include "core/Process.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Yields the options it got (less the environment), whether the launch file
// is still there, and then a result; some prompts make it fail instead.
constexpr const char* kSDKModule = R"(import { existsSync } from "node:fs";
export async function* query({ prompt, options }) {
  const { env, ...shown } = options;
  yield { type: "options", prompt, options: shown, mark: env.ZELKAI_RUNNER_MARK, launchFileLeft: existsSync(process.argv[2]) };
  if (prompt === "fail") throw new Error("the query broke");
  if (prompt === "fail with words") throw "plain words";
  yield { type: "result", subtype: "success", is_error: false, result: "done" };
}
)";

std::vector<json> jsonLines(const std::string& output)
{
    std::vector<json> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(json::parse(line, nullptr, false));
    return lines;
}

class AgentRunnerTest : public ::testing::Test {
protected:
    AgentRunnerTest()
    {
        test::writeFile(agent / "sdk-0.3.316/package/sdk.mjs", kSDKModule);
        auto claude = agent / "claude-2.1.316/package/claude";
        test::writeFile(claude, "#!/bin/sh\necho 2.1.316\n");
        fs::permissions(claude, static_cast<fs::perms>(0755));
        fs::create_directories(project);
        fs::create_directories(root / "tmp");
    }

    builder::AgentKit kit() const
    {
        // The usual Node.js candidates: this machine's own Node.js runs the runner.
        return builder::AgentKit({ agent, env.home.home(), root / "tmp", "x64", {}, {}, 5000ms });
    }

    core::ProcessResult launch(const std::vector<std::string>& arguments, const std::string& prompt)
    {
        auto prepared = builder::prepareAgentLaunch(kit(), arguments);
        EXPECT_TRUE(prepared.has_value());
        if (!prepared)
            return {};
        lastLaunchFile = prepared->arguments.at(1);
        core::ProcessOptions options;
        options.arguments = { prepared->executable };
        options.arguments.insert(options.arguments.end(), prepared->arguments.begin(), prepared->arguments.end());
        options.workingDirectory = project;
        options.environmentOverrides = { { "ZELKAI_RUNNER_MARK", "inherited" } };
        options.standardInput = prompt;
        options.timeLimit = 60s;
        auto result = core::runProcess(options);
        EXPECT_TRUE(result.has_value());
        return result.has_value() ? result.value() : core::ProcessResult {};
    }

    // The options that the SDK's query got.
    json optionsFor(const std::vector<std::string>& arguments)
    {
        auto result = launch(arguments, "Make it rain.");
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        auto lines = jsonLines(result.standardOutput);
        return lines.empty() ? json() : lines.front()["options"];
    }

    test::TestEnvironment env;
    fs::path root = env.home.path();
    fs::path agent = root / "agent";
    fs::path project = root / "project";
    fs::path lastLaunchFile;
};

TEST_F(AgentRunnerTest, EveryFlagOfTheAgentBecomesItsOption)
{
    test::writeFile(project / "CLAUDE.md", "# Weather\nBe brief.\n");
    struct Case {
        std::vector<std::string> arguments;
        json options; // set over the options every query gets
    };
    std::vector<Case> cases = {
        { { "-p", "--verbose", "--output-format", "stream-json" }, json::object() },
        { { "--setting-sources", "project, user" }, { { "settingSources", { "project", "user" } } } },
        { { "--permission-mode", "acceptEdits" }, { { "permissionMode", "acceptEdits" } } },
        { { "--tools", "" }, { { "tools", json::array() } } },
        { { "--tools", "Read,Write Edit" }, { { "tools", { "Read", "Write", "Edit" } } } },
        { { "--allowedTools", "WebFetch,WebSearch" }, { { "allowedTools", { "WebFetch", "WebSearch" } } } },
        { { "--disallowedTools", "Read(//data/*.db*)", "Edit(//my data/**)", "--model", "sonnet" },
            { { "disallowedTools", { "Read(//data/*.db*)", "Edit(//my data/**)" } }, { "model", "sonnet" } } },
        { { "--resume", "session-1" }, { { "resume", "session-1" } } },
        { { "--append-system-prompt-file", (project / "CLAUDE.md").string() },
            { { "systemPrompt", { { "type", "preset" }, { "preset", "claude_code" }, { "append", "# Weather\nBe brief.\n" } } } } },
        { { "--strict-mcp-config", "--mcp-config", "/p/.support/mcp.json" },
            { { "extraArgs", { { "strict-mcp-config", nullptr }, { "mcp-config", "/p/.support/mcp.json" } } } } },
        { { "--settings", R"({"hooks":{"Stop":[]}})" }, { { "extraArgs", { { "settings", R"({"hooks":{"Stop":[]}})" } } } } },
        { { "stray", "--exclude-dynamic-system-prompt-sections" },
            { { "extraArgs", { { "exclude-dynamic-system-prompt-sections", nullptr } } } } },
    };
    auto claude = (agent / "claude-2.1.316/package/claude").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(json(c.arguments).dump());
        json expected = { { "cwd", project.string() }, { "pathToClaudeCodeExecutable", claude }, { "extraArgs", json::object() } };
        for (const auto& [key, value] : c.options.items())
            expected[key] = value;
        EXPECT_EQ(optionsFor(c.arguments), expected);
    }
}

TEST_F(AgentRunnerTest, TheQueryGetsThePromptAndEnvironmentAfterTheLaunchFileIsGone)
{
    auto result = launch({ "-p" }, "Make it rain.\nTwice.");

    EXPECT_EQ(result.exitCode, 0);
    auto lines = jsonLines(result.standardOutput);
    ASSERT_EQ(lines.size(), 2u) << result.standardOutput;
    EXPECT_EQ(lines[0]["prompt"], "Make it rain.\nTwice.");
    EXPECT_EQ(lines[0]["mark"], "inherited");
    EXPECT_EQ(lines[0]["launchFileLeft"], false);
    EXPECT_EQ(lines[1], (json { { "type", "result" }, { "subtype", "success" }, { "is_error", false }, { "result", "done" } }));
    EXPECT_TRUE(result.standardError.empty()) << result.standardError;
}

TEST_F(AgentRunnerTest, AFailedQueryEndsWithTheFailureLineAndStatus1)
{
    std::vector<std::pair<std::string, std::string>> cases = {
        { "fail", "the query broke" },
        { "fail with words", "plain words" },
    };
    for (const auto& [prompt, text] : cases) {
        SCOPED_TRACE(prompt);
        auto result = launch({ "-p" }, prompt);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_FALSE(fs::exists(lastLaunchFile));
        auto last = result.standardOutput.substr(result.standardOutput.rfind('\n', result.standardOutput.size() - 2) + 1);
        EXPECT_EQ(last, R"({"type":"result","subtype":"error_during_execution","is_error":true,"result":")" + text + "\"}\n");
    }
}

TEST_F(AgentRunnerTest, FailuresBeforeTheQueryPrintNoLine)
{
    std::vector<std::vector<std::string>> cases = {
        { "--tools" }, // a list flag without its value
        { "--append-system-prompt-file", (project / "missing.md").string() },
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(json(arguments).dump());
        auto result = launch(arguments, "Make it rain.");
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(result.standardOutput, "");
    }
}

TEST_F(AgentRunnerTest, EachLaunchHasItsOwnPrivateLaunchFile)
{
    auto first = builder::prepareAgentLaunch(kit(), { "-p", "--model", "sonnet" });
    auto second = builder::prepareAgentLaunch(kit(), { "-p" });
    ASSERT_TRUE(first && second);

    EXPECT_EQ(first->arguments.at(0), (agent / "runner-0.3.316.mjs").string());
    EXPECT_TRUE(fs::exists(agent / "runner-0.3.316.mjs"));
    fs::path file = first->arguments.at(1);
    EXPECT_NE(file, fs::path(second->arguments.at(1)));
    EXPECT_EQ(file.parent_path(), kit().privateFolder());
    EXPECT_TRUE(file.filename().string().starts_with("orvane-agent-"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::stat(file.parent_path().c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(json::parse(test::readFile(file)),
        (json { { "args", { "-p", "--model", "sonnet" } }, { "claude", (agent / "claude-2.1.316/package/claude").string() },
            { "sdk", (agent / "sdk-0.3.316/package/sdk.mjs").string() } }));
}

TEST_F(AgentRunnerTest, NoLaunchWithoutAClaude)
{
    fs::remove_all(agent / "claude-2.1.316");
    EXPECT_FALSE(builder::prepareAgentLaunch(kit(), { "-p" }).has_value());
}

} // namespace
