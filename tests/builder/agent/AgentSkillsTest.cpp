// The real agent CLI in a folder the builder prepared: it offers the agent
// every API skill with its whole description.
#include "builder/AgentFiles.h"
#include "builder/AgentSettings.h"
#include "builder/ApiSkills.h"

#include "core/Process.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/GitTestSupport.h"
#include "support/ScriptedMessagesServer.h"
#include "support/TestEnvironment.h"
#include "support/AgentEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kAgentCLI = ZELKAI_AGENT_CLI;

TEST(AgentSkillsTest, TheAgentIsOfferedEveryApiSkillWithItsWholeDescription)
{
    ASSERT_TRUE(fs::exists(kAgentCLI)) << "The agent CLI is missing at " << kAgentCLI << ": run `make deps`.";
    test::TestEnvironment env;
    test::isolateGit(env.home);
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "anything-2" });
    env.defaults.set("ZelkAICurrentApp", "anything-2");
    builder::ConnectorCatalog catalog;
    builder::AgentFiles files(catalog);
    ASSERT_TRUE(files.writeAgentFiles().has_value());
    auto folder = host::AppControllers::shared().currentAppController().repositoryRoot();

    std::vector<nlohmann::json> turns { nlohmann::json::parse(R"({"content": [{"type": "text", "text": "Done."}]})") };
    test::ScriptedMessagesServer server(std::move(turns));
    std::vector<std::string> arguments = { kAgentCLI.string(), "-p", "--output-format", "stream-json", "--verbose",
        "--setting-sources", "project", "--strict-mcp-config", "--permission-mode", "acceptEdits", "--settings",
        builder::agentSettingsJSON(), "--tools", "Read,Write,Edit,Glob,Grep,Skill", "--disallowedTools" };
    for (const auto& rule : builder::disallowedToolsList())
        arguments.push_back(rule);
    arguments.insert(arguments.end(), { "--model", "sonnet" });
    core::ProcessOptions options;
    options.arguments = std::move(arguments);
    options.environment = test::offlineAgentEnvironment(env, server);
    options.workingDirectory = folder;
    options.standardInput = "What can you read about?";
    options.timeLimit = 120s;
    auto result = core::runProcess(options);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result.value().exitCode, 0) << result.value().standardError;

    auto requests = server.messageRequests();
    ASSERT_FALSE(requests.empty()) << result.value().standardOutput;
    std::string offered = test::textOf(requests[0]);
    for (const auto& skill : builder::apiSkillTable()) {
        auto description = files.fillTemplate(skill.description, {}, "en");
        EXPECT_NE(offered.find(std::string(skill.name)), std::string::npos) << skill.name;
        EXPECT_NE(offered.find(description), std::string::npos) << skill.name << ": " << description;
    }
}

} // namespace
