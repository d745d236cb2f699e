#include "app/ServiceWiring.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "support/ProcessGroup.h"
#include "support/TestFiles.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kServer = std::string(ZELKAI_TESTS_DIR) + "/support/mcp-stdio-server.mjs";

// The program's services on the real desktop, with an app allowed to run
// commands and the coding agent's stdio server.
struct AppProcessesTest : testing::Test, test::DesktopEnvironment {
    AppProcessesTest()
        : DesktopEnvironment("app.zelkai.AppProcessesTest", R"({"CFBundleIdentifier":"app.zelkai.AppProcessesTest","CFBundleDisplayName":"ZelkAI"})")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
        test::writeFile(home.home() / ".claude.json",
            json { { "mcpServers", { { "tools", { { "command", "node" }, { "args", { kServer, ZELKAI_NPM_DIR } } } } } } }.dump());
        app::installServices(environment);
        appId = *host::newAppOfKind("anything");
        host::ExperienceSettings settings(appId);
        settings.setAccess("shell", true);
        settings.setAccess("mcp", true);
        settings.setAppSetting(host::ExperienceSettings::kMCPServers, "tools");
    }

    host::HTMLExperienceWindowController* controller() { return host::AppControllers::shared().cachedController(appId); }

    // Has the app's page start a command that leaves a process in the
    // background and one in a session of its own, and its MCP server a
    // process in a session of its own; their pids.
    std::vector<int> leaveProcesses()
    {
        auto* app = controller();
        EXPECT_TRUE(app && test::runMainLoopUntil([&] { return app->pageReady(); }, 30s)) << "the page never became ready";
        if (!app || !app->pageReady())
            return {};
        auto& page = app->webView().view();
        auto shell = test::awaitedValueInPage(page,
            "zelk.shell('sleep 600 >/dev/null 2>&1 & print $!; setsid sleep 601 >/dev/null 2>&1 & print $!').then((r) => r.stdout)");
        std::vector<int> pids;
        std::istringstream lines(shell.is_string() ? shell.get<std::string>() : "");
        for (int pid = 0; lines >> pid;)
            pids.push_back(pid);
        EXPECT_EQ(pids.size(), 2u) << shell;
        auto detached = test::awaitedValueInPage(page, "zelk.mcp.call('tools', 'detached', {}).then((r) => r.text)");
        EXPECT_TRUE(detached.is_string()) << detached;
        if (detached.is_string())
            pids.push_back(std::stoi(detached.get<std::string>()));
        for (int pid : pids)
            EXPECT_TRUE(test::isLiving(pid)) << pid;
        return pids;
    }

    bool allEnded(const std::vector<int>& pids)
    {
        return test::runMainLoopUntil([&] { return std::none_of(pids.begin(), pids.end(), test::isLiving); }, 20s);
    }

    test::TestKeyring keyring;
    std::string appId;
};

TEST_F(AppProcessesTest, WhatAnAppsCommandsAndServersStartedEndsWhenItIsSwitchedOffAndWhenItIsRemoved)
{
    auto pids = leaveProcesses();
    ASSERT_EQ(pids.size(), 3u);
    controller()->applyAppOnOff(false);
    EXPECT_TRUE(allEnded(pids)) << "processes of the app outlived its switch-off";

    controller()->applyAppOnOff(true);
    if (!controller()->pageReady())
        controller()->showApp({ 100, 100 });
    pids = leaveProcesses();
    ASSERT_EQ(pids.size(), 3u);
    host::deleteApp(appId);
    EXPECT_TRUE(allEnded(pids)) << "processes of the app outlived its removal";
}

} // namespace
