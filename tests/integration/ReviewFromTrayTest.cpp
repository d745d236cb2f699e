#include "app/AppDelegate.h"
#include "app/StatusMenu.h"
#include "host/AppControllers.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "integration/TrayBusFixture.h"
#include "mainwindow/ActivityTab.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/ActivityJournal.h"
#include "registry/AppList.h"
#include "registry/Issues.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;

// Two apps, "clipboard" current and "notes" with an open issue, and the
// program's tray item on the test session's bus; the test plays the panel.
struct ReviewFromTrayTest : testing::Test, test::DesktopEnvironment, test::TrayBus {
    ReviewFromTrayTest()
        : DesktopEnvironment("app.zelkai.ReviewFromTrayTest",
            R"({"CFBundleIdentifier":"app.zelkai.ReviewFromTrayTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        defaults.set("ZelkAICreatedApps", std::vector<std::string> { "clipboard", "notes" });
        defaults.set("ZelkAICurrentApp", "clipboard");
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        auto failure = startTrayBus();
        ASSERT_TRUE(failure.empty()) << failure;
    }

    std::string evaluate(PersonalizeWindowController& controller, const std::string& script)
    {
        return test::evaluateInPage(controller.webView().view(), script);
    }
};

TEST_F(ReviewFromTrayTest, AnAppUnderReviewOpensTheMainWindowOnItsActivityFilteredToIssues)
{
    auto* notes = host::AppControllers::shared().appController("notes");
    ASSERT_NE(notes, nullptr);
    registry::ActivityJournal::shared().appendActivity(*notes, "error", "Couldn\u2019t read \u201ca.txt\u201d at line 12", "brenthaw");
    // The tray lists the apps the issues know of.
    registry::Issues::Hooks hooks;
    hooks.allAppControllers = [] { return host::AppControllers::shared().activityOwners(); };
    registry::Issues::shared().setHooks(std::move(hooks));
    app::AppDelegate delegate(environment, false);
    delegate.setUpStatusItem();

    // The indicator answers on this process's own connection.
    GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    std::string name = g_dbus_connection_get_unique_name(own);
    g_object_unref(own);
    const std::string itemPath = "/org/ayatana/NotificationItem/app_zelkai_ReviewFromTrayTest";
    std::string menuPath;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return (menuPath = property(name, "Menu", itemPath)) != "no answer"; }, 10s));
    menuPath = menuPath.substr(menuPath.find('\'') + 1);
    menuPath = menuPath.substr(0, menuPath.find('\''));

    std::vector<MenuEntry> issues;
    std::string labels;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            labels.clear();
            for (const auto& entry : openMenu(name, menuPath))
                labels += entry.label + "|";
            for (const auto& entry : openMenu(name, menuPath))
                if (entry.label == app::kIssueMenuTitle)
                    issues = openMenu(name, menuPath, entry.id);
            return !issues.empty();
        },
        10s))
        << "no issue section in the tray menu: " << labels << " at " << menuPath;
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].label, "Review");
    EXPECT_FALSE(issues[0].enabled);
    EXPECT_TRUE(issues[1].enabled);
    ASSERT_TRUE(click(name, menuPath, issues[1].id));

    PersonalizeWindowController* controller = nullptr;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            controller = PersonalizeWindowController::existing();
            return controller && controller->pageLoaded() && controller->window().isVisible();
        },
        30s))
        << "the main window did not open";
    EXPECT_TRUE(test::runMainLoopUntil([&] { return registry::currentAppId() == "notes"; }, 10s));
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] {
            return evaluate(*controller,
                       "!document.getElementById('activity').hidden"
                       " && (document.querySelector('#activity .a-filter .selected')?.textContent || '').startsWith('Issues')")
                == "true";
        },
        20s))
        << evaluate(*controller, "document.getElementById('activity').innerText");
    EXPECT_EQ(controller->mainWindow().selectedTab(), 2);
    EXPECT_FALSE(controller->activity().showWarnings());
    // The issue's line is there, with its actions.
    EXPECT_EQ(evaluate(*controller, "document.getElementById('activity').innerText.includes('a.txt')"), "true");
}

} // namespace
