#include "app/AppDelegate.h"
#include "builder/ExperienceTestServer.h"
#include "support/McpClient.h"
#include "builder/TestToolCatalogue.h"
#include "builder/TestTools.h"
#include "host/SupportFolder.h"
#include "support/RawHttp.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// App starts leave the test server closed; a builder turn starts it and
// writes the current app's mcp.json, from which a real MCP client reaches the
// server and its tools; the end of the turn closes it and takes the file away.
TEST(TestServerStartTest, OnlyABuilderTurnOpensTheServerThatARealClientListsTheToolsFrom)
{
    test::TestEnvironment env;
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes", "anything" });
    env.defaults.set("ZelkAICurrentApp", "anything");
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    auto config = host::supportFolderURL() / "mcp.json";
    env.loop.advanceBy(1s);
    env.loop.runUntilIdle();
    auto& server = builder::ExperienceTestServer::shared();
    EXPECT_FALSE(std::filesystem::exists(config)) << "no app start writes the token";
    EXPECT_FALSE(server.isListening());

    ASSERT_EQ(server.startTestServer(), config);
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

    // The agent ended: the server closes, and its file and token go.
    auto port = server.port();
    builder::TestTools::shared().endTestSessions();
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(std::filesystem::exists(config));
    EXPECT_EQ(test::exchange(port, { "POST /mcp HTTP/1.1\r\n\r\n" }).received, "");
}

} // namespace
