#include "core/UserDefaults.h"
#include "host/AutomationTools.h"
#include "host/EditingWebView.h"
#include "host/ExperienceSettings.h"
#include "mainwindow/OrvaneSettings.h"
#include "mainwindow/SettingsState.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <nlohmann/json.hpp>

namespace {

using mainwindow::OrvaneSettings;
using mainwindow::PersonalizeWindowController;
using nlohmann::json;

struct OrvaneSettingsTest : testing::Test {
    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(OrvaneSettings::shared().webView()); }
    platform::fake::FakeMainWindow& main() { return static_cast<platform::fake::FakeMainWindow&>(controller().mainWindow()); }
    PersonalizeWindowController& controller() { return PersonalizeWindowController::shared(); }

    // The state of every render sent so far.
    std::vector<json> renders()
    {
        std::vector<json> states;
        for (const auto& script : page().evaluatedScripts)
            if (script.rfind("render(", 0) == 0)
                states.push_back(json::parse(script.substr(7, script.size() - 7 - 4))[0]);
        return states;
    }

    test::TestEnvironment env;
    OrvaneSettingsTest()
    {
        // Every access row is offered, as on a computer that has the desktop's automation tools.
        env.environment.shared<host::AutomationTools>().shortcutsTool = "/bin/sh";
    }
};

TEST_F(OrvaneSettingsTest, ThePageIsFilledAndDrawsNothingBeforeItHasLoaded)
{
    auto& settings = OrvaneSettings::shared();
    ASSERT_TRUE(page().loadedHTML.has_value());
    const auto& html = *page().loadedHTML;
    for (const char* part : { "ZelkAI on this computer: what your apps can use", "id=\"apiKeyRow\"", "--t-teal", "const ICONS = {",
             "\"keyboard\":", "function esc(" })
        EXPECT_NE(html.find(part), std::string::npos) << part;
    for (const char* marker : { "{{brand}}", "/*PAGE*/", "/*ICONS*/", "/*SETTINGS-SCRIPT*/" })
        EXPECT_EQ(html.find(marker), std::string::npos) << marker;
    EXPECT_FALSE(page().drawsBackground);
    EXPECT_EQ(settings.top(), 52);

    settings.render();
    EXPECT_TRUE(renders().empty());

    page().postMessage("settings", R"({"action":"loaded"})");
    EXPECT_TRUE(settings.loaded());
    ASSERT_EQ(page().evaluatedScripts.size(), 2u);
    EXPECT_EQ(page().evaluatedScripts[0], "document.documentElement.style.setProperty('--top', '52px')");
    auto states = renders();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]["version"], "0.1.0");
    EXPECT_EQ(states[0]["updates"], nullptr);
    EXPECT_EQ(states[0]["services"], json::array());
    // The bundled catalog's services that take a key, in its order.
    std::vector<std::string> directory;
    for (const auto& service : states[0]["directory"])
        directory.push_back(service["id"]);
    EXPECT_EQ(directory, (std::vector<std::string> { "github", "linear", "notion", "airtable", "slack", "telegram" }));
    EXPECT_EQ(states[0]["categories"], json({ "Developer tools", "Notes and data", "Messaging" }));
    EXPECT_EQ(states[0]["access"][14]["kind"], "camera");
    EXPECT_EQ(states[0]["access"][14]["state"], "on");
}

TEST_F(OrvaneSettingsTest, WhatNeedsAMissingDesktopToolIsNotOffered)
{
    auto& tools = env.environment.shared<host::AutomationTools>();
    struct Case {
        std::string tool;
        bool offered;
    };
    for (const auto& c : { Case { (env.home.path() / "missing").string(), false }, Case { "/bin/sh", true } }) {
        SCOPED_TRACE(c.tool);
        tools.scriptRunner = c.tool;
        tools.shortcutsTool = c.tool;
        page().evaluatedScripts.clear();
        page().postMessage("settings", R"({"action":"loaded"})");
        auto states = renders();
        ASSERT_FALSE(states.empty());
        const auto& rows = states.back()["access"];
        bool shortcuts = std::any_of(rows.begin(), rows.end(), [](const json& row) { return row["kind"] == "shortcuts"; });
        EXPECT_EQ(shortcuts, c.offered);
        EXPECT_TRUE(states.back()["mail"].is_null()) << "the Mail row follows the desktop's account registry, not the script runner";
    }
}

TEST_F(OrvaneSettingsTest, RememberedServicesAreReadAndMalformedOnesDropped)
{
    env.defaults.set("ServicesSeen",
        json { { "oldmail", { { "name", "Old Mail" }, { "app", "Old Mail" } } }, { "broken", { { "name", 3 } } }, { "odd", "text" } });
    page().postMessage("settings", R"({"action":"loaded"})");
    auto states = renders();
    ASSERT_EQ(states.size(), 1u);
    ASSERT_EQ(states[0]["services"].size(), 1u);
    EXPECT_EQ(states[0]["services"][0]["id"], "oldmail");
    EXPECT_EQ(states[0]["services"][0]["app"], "Old Mail");
}

TEST_F(OrvaneSettingsTest, InstalledProgramsAppsControlAreServicesAndAStoredIconRedrawsThePage)
{
    env.defaults.set("ZelkAICreatedApps", json { "notes" });
    host::ExperienceSettings("notes").setAppSetting("automationApps", std::string("Slack\nGone Program\n"));
    env.platform.apps.installed["slack"] = "Slack";
    env.platform.apps.icons["slack"] = "slack";
    page().postMessage("settings", R"({"action":"loaded"})");
    auto first = renders().back();
    ASSERT_EQ(first["services"].size(), 1u);
    EXPECT_EQ(first["services"][0]["macApp"], "Slack");
    EXPECT_EQ(first["services"][0]["icon"], "data:image/png;base64,c2xhY2s=");
    EXPECT_EQ(first["controlled"], json::parse(R"([{"name":"Gone Program","icon":null},{"name":"Slack","icon":"data:image/png;base64,c2xhY2s="}])"));
    EXPECT_EQ(first["directory"][0]["id"], "github");
    EXPECT_EQ(first["directory"][0]["icon"], nullptr);

    env.defaults.set("ServiceIcons", json { { "github", "data:image/png;base64,Z2g=" } });
    env.notifications.post("OrvaneServiceIconsDidChange");
    env.loop.runUntilIdle();
    ASSERT_EQ(renders().size(), 2u);
    EXPECT_EQ(renders().back()["directory"][0]["icon"], "data:image/png;base64,Z2g=");
}

TEST_F(OrvaneSettingsTest, ThePageLiesOverTheChatUntilAnAppIsChosen)
{
    auto& window = controller();
    auto& chatView = window.webView().view();
    mainwindow::showSettingsPage(window);
    auto& settings = OrvaneSettings::shared();
    EXPECT_EQ(window.openPage(), &settings);
    EXPECT_EQ(main().page, &settings.webView());
    EXPECT_FALSE(main().tabsShown());
    EXPECT_TRUE(window.sidebar().pageOpen());

    // Shown again: only drawn again.
    page().postMessage("settings", R"({"action":"loaded"})");
    mainwindow::showSettingsPage(window);
    EXPECT_EQ(renders().size(), 2u);
    EXPECT_EQ(main().page, &settings.webView());

    window.sidebarAppSelected("some-app");
    EXPECT_EQ(window.openPage(), nullptr);
    EXPECT_EQ(main().page, &chatView);
    EXPECT_TRUE(main().tabsShown());
    EXPECT_FALSE(window.sidebar().pageOpen());

    // The sidebar's Account "settings" opens it again.
    window.sidebar().handleAction({ { "action", "settings" } });
    EXPECT_EQ(window.openPage(), &settings);
    EXPECT_TRUE(main().frame.isVisible());
    // "New" closes it.
    window.sidebar().handleAction({ { "action", "new" } });
    EXPECT_EQ(window.openPage(), nullptr);
    EXPECT_EQ(main().page, &chatView);
}

TEST_F(OrvaneSettingsTest, ThePageLoadsWhenFirstShownAndThenTakesTheWindowsInset)
{
    auto& window = controller();
    window.show();
    window.pushTopInset();
    EXPECT_EQ(OrvaneSettings::shared().top(), 0);
    // Only the chat and the sidebar have pages: a view without one has no web process.
    auto loaded = [&] {
        return std::count_if(env.platform.webViewFactory.created.begin(), env.platform.webViewFactory.created.end(),
            [](auto* view) { return view->loadCount > 0 || !view->evaluatedScripts.empty(); });
    };
    EXPECT_EQ(loaded(), 2);

    mainwindow::showSettingsPage(window);
    EXPECT_EQ(loaded(), 3);
    EXPECT_TRUE(page().evaluatedScripts.empty()) << "nothing runs before the page has loaded";
    page().postMessage("settings", R"({"action":"loaded"})");
    EXPECT_EQ(page().evaluatedScripts.front(), "document.documentElement.style.setProperty('--top', '0px')");
    window.pushTopInset();
    EXPECT_EQ(page().evaluatedScripts.back(), "document.documentElement.style.setProperty('--top', '0px')");
    EXPECT_EQ(page().loadCount, 1);
}

TEST_F(OrvaneSettingsTest, TheMCPServersOfOtherClientsAndTheOwnListAreGathered)
{
    test::writeFile(env.paths.configHome / "Claude" / "claude_desktop_config.json",
        R"({"mcpServers": {"files": {"command": "npx", "args": ["-y", "server-files", "/tmp"]}}})");
    test::writeFile(env.paths.home / ".claude.json", R"({"mcpServers": {"docs": {"type": "http", "url": "https://docs.example.com/mcp"}}})");
    env.defaults.set("ZelkAIMCPServers", json { { "local", { { "command", "uvx" }, { "args", { "local-server" } } } } });
    auto inputs = OrvaneSettings::gatherSettingsInputs(env.environment);
    std::vector<std::tuple<std::string, std::string, std::optional<std::string>, std::vector<std::string>>> servers;
    for (const auto& server : inputs.mcpServers)
        servers.emplace_back(server.name, server.from, server.command, server.arguments);
    EXPECT_EQ(servers, (decltype(servers) { { "docs", "Claude Code", std::nullopt, {} },
                           { "files", "Claude", "npx", { "-y", "server-files", "/tmp" } }, { "local", "ZelkAI", "uvx", { "local-server" } } }));
}

} // namespace
