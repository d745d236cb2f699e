// The kit's runner with the real agent SDK driving the real agent CLI, offline
// against the scripted Messages server.
#include "builder/AgentKit.h"

#include "core/FileUtilities.h"
#include "core/PrivateFolder.h"
#include "core/Process.h"
#include "support/ScriptedMessagesServer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/AgentEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const fs::path kAgentCLI = ZELKAI_AGENT_CLI;
const fs::path kSDKTarball = ZELKAI_AGENT_SDK_TARBALL;

TEST(AgentKitLaunchTest, TheRunnerPrintsTheAgentsMessagesEndingInItsResult)
{
    ASSERT_TRUE(fs::exists(kAgentCLI)) << "The agent CLI is missing at " << kAgentCLI << ": run `make deps`.";
    test::TestEnvironment env;
    auto root = env.home.path();
    auto project = root / "project";
    fs::create_directories(project);
    fs::create_directories(root / "tmp");
    builder::AgentKit kit({ root / "agent", env.home.home(), root / "tmp", "x64", {}, {}, 5000ms });

    // The SDK as the installation unpacks it, and the runner beside it.
    fs::create_directories(root / "agent/sdk-0.3.316");
    core::ProcessOptions unpack;
    unpack.arguments = { "/usr/bin/tar", "-xzf", kSDKTarball.string(), "-C", (root / "agent/sdk-0.3.316").string() };
    ASSERT_TRUE(core::runProcess(unpack).value().succeeded());
    ASSERT_TRUE(kit.writeRunner().has_value());
    auto node = kit.findNode();
    ASSERT_TRUE(node.has_value());

    auto launchFile = kit.privateFolder() / "orvane-agent-TEST.json";
    ASSERT_TRUE(core::checkPrivateFolder(kit.privateFolder(), core::CreateFolder::Yes).has_value());
    json launch = {
        { "args", { "-p", "--output-format", "stream-json", "--verbose", "--setting-sources", "project", "--strict-mcp-config",
                      "--permission-mode", "acceptEdits", "--tools", "Read,Write", "--model", "sonnet" } },
        { "claude", kAgentCLI.string() },
        { "sdk", kit.sdkModulePath().string() },
    };
    ASSERT_TRUE(core::writeFileAtomically(launchFile, launch.dump()).has_value());

    json turn = { { "content", json::array({ { { "type", "text" }, { "text", "Sunny all week." } } }) } };
    test::ScriptedMessagesServer server(std::vector<json> { turn });
    core::ProcessOptions options;
    options.arguments = { *node, kit.runnerPath().string(), launchFile.string() };
    options.environment = test::offlineAgentEnvironment(env, server);
    options.workingDirectory = project;
    options.standardInput = "What's the weather?";
    options.timeLimit = 120s;
    auto result = core::runProcess(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value().exitCode, 0) << result.value().standardError;
    EXPECT_FALSE(fs::exists(launchFile));

    std::vector<json> lines;
    std::istringstream stream(result.value().standardOutput);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(json::parse(line, nullptr, false));
        EXPECT_TRUE(lines.back().is_object()) << line;
    }
    ASSERT_FALSE(lines.empty()) << result.value().standardError;
    EXPECT_EQ(lines.back().value("type", ""), "result") << result.value().standardOutput;
    EXPECT_EQ(lines.back().value("result", ""), "Sunny all week.");
    EXPECT_FALSE(lines.back().value("is_error", true));
    auto requests = server.messageRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.front()["messages"].dump().find("What's the weather?"), std::string::npos);
}

} // namespace
