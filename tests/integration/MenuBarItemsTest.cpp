#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/MenuBarItems.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "integration/TrayBusFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/TestFiles.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// An app of the "notes" kind whose manifest asks for a tray item with a
// menu, on the test session's bus with a StatusNotifierWatcher running. The
// test plays the tray: it reads the item and its menu and clicks them over
// a connection of its own.
struct MenuBarItemsTest : testing::Test, test::DesktopEnvironment, test::TrayBus {
    MenuBarItemsTest()
        : DesktopEnvironment("app.zelkai.MenuBarItemsTest",
            R"({"CFBundleIdentifier":"app.zelkai.MenuBarItemsTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk","DataFolder":"ZelkAI"})")
    {
        bridge::installBridge();
        bridge::installBackgroundRunner();
        bridge::installMenuBarFamily(bridge::BridgeDispatcher::shared());
        defaults.set("ZelkAICreatedApps", nlohmann::json::array({ "notes" }));
    }
    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        auto failure = startTrayBus();
        ASSERT_TRUE(failure.empty()) << failure;
    }

    // The one item of this process the watcher knows, or empty.
    std::string ourItem()
    {
        for (const auto& item : registeredItems())
            if (item.rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0) == 0)
                return item;
        return {};
    }

    // The JSON of an expression in the page, once it settles.
    nlohmann::json valueIn(host::ZelkWebView& view, const std::string& expression)
    {
        auto value = test::awaitedValueInPage(view.view(), expression);
        EXPECT_NE(value, nlohmann::json({ { "error", "none" } })) << "no answer: " << expression;
        return value;
    }

    // Waits until the page has heard `count` menubar events; answers their details.
    nlohmann::json heard(Controller& controller, size_t count)
    {
        nlohmann::json events;
        test::runMainLoopUntil(
            [&] {
                events = valueIn(controller.webView(), "window.heard || []");
                if (events.size() >= count)
                    return true;
                test::runMainLoopUntil([] { return false; }, 100ms);
                return false;
            },
            10s);
        return events;
    }

};

TEST_F(MenuBarItemsTest, TheManifestsItemIsOnTheBusWithItsMenuAndItsClicksReachThePage)
{
    auto& controller = *host::AppControllers::shared().appController("notes");
    test::writeFile(controller.folder() / "app.json",
        R"({"name": "Pomodoro", "menuBar": {"icon": "timer", "title": "25:00", "menu": [{"id": "start", "title": "Start"}, "-", {"title": "Stop"}]}})");
    test::writeFile(controller.folder() / "index.html",
        "<!doctype html><p>timer</p><script>window.heard = [];"
        "zelk.on('menubar', (detail) => window.heard.push(detail)); zelk.ready();</script>");
    controller.clearWebCache();

    std::string item;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !(item = ourItem()).empty(); }, 10s)) << "the item never registered";
    EXPECT_EQ(property(item, "XAyatanaLabel"), "' 25:00'");
    EXPECT_EQ(property(item, "Id"), "'notes'");
    EXPECT_EQ(property(item, "ItemIsMenu"), "true");
    EXPECT_EQ(property(item, "IconPixmap").rfind("[(16, 16, ", 0), 0u) << "the timer icon, 16 × 16";
    EXPECT_EQ(property(item, "ToolTip"), "('', [], 'Pomodoro', '')");
    auto menuPath = property(item, "Menu");
    ASSERT_EQ(menuPath.rfind("'/MenuBar/", 0), 0u) << menuPath;
    menuPath = menuPath.substr(1, menuPath.size() - 2);

    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 20s));
    auto entries = openMenu(item, menuPath);
    std::vector<std::string> labels;
    for (const auto& entry : entries)
        labels.push_back(entry.label);
    ASSERT_EQ(labels, (std::vector<std::string> { "Start", "-", "Stop", "-", "Open Pomodoro" }));
    GVariant* clicked = call(item, menuPath, "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", entries[0].id, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_NE(clicked, nullptr);
    g_variant_unref(clicked);
    EXPECT_EQ(heard(controller, 1), nlohmann::json::parse(R"([{"item": "start"}])"));

    // Without a menu a click opens the window and the next one closes it.
    EXPECT_EQ(valueIn(controller.webView(), "zelk.menuBar.set({menu: []})"), true);
    EXPECT_EQ(property(item, "ItemIsMenu"), "false");
    EXPECT_FALSE(controller.window().isVisible());
    GVariant* activated = call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 600, 5));
    ASSERT_NE(activated, nullptr);
    g_variant_unref(activated);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return controller.window().isVisible(); }, 10s));
    EXPECT_EQ(heard(controller, 2)[1], nlohmann::json::parse(R"({"item": null})"));

    host::AppControllers::shared().setAppOn("notes", false);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return ourItem().empty(); }, 10s)) << "the watcher still lists the item";
}

} // namespace
