#include "app/AppDelegate.h"
#include "builder/ExperienceTestServer.h"
#include "support/McpClient.h"
#include "builder/TestToolCatalogue.h"
#include "host/SupportFolder.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The deferred start starts every app; each start writes the current app's
// mcp.json, from which a real MCP client reaches the test server and its tools.
TEST(TestServerStartTest, AnAppStartWritesTheConfigThatARealClientListsTheToolsFrom)
{
    test::TestEnvironment env;
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes", "anything" });
    env.defaults.set("ZelkAICurrentApp", "anything");
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    auto config = host::supportFolderURL() / "mcp.json";
    EXPECT_FALSE(std::filesystem::exists(config));
    env.loop.advanceBy(1s);
    env.loop.runUntilIdle();
    ASSERT_TRUE(std::filesystem::exists(config));
    EXPECT_NE(config.string().find("anything"), std::string::npos) << config;

    auto report = test::runMcpClient(env.loop, config);
    ASSERT_TRUE(report.is_object());
    std::vector<std::string> names;
    for (const auto& tool : report["tools"])
        names.push_back("mcp__app__" + tool["name"].get<std::string>());
    EXPECT_EQ(names, builder::testToolNames());
    // The wiring gave the server its tools: eval finds no test running, and an unknown name is named.
    ASSERT_EQ(report["calls"].size(), 2u);
    EXPECT_EQ(report["calls"][0]["content"][0]["text"], "No test running (it ends after 60 s without tools): call try first.");
    EXPECT_EQ(report["calls"][1]["content"][0]["text"], "Unknown tool fails");
}

} // namespace
