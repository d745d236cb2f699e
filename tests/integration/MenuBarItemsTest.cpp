#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/MenuBarItems.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/TestFiles.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// An app of the "notes" kind whose manifest asks for a tray item with a
// menu, on the test session's bus with a StatusNotifierWatcher running. The
// test plays the tray: it reads the item and its menu and clicks them over
// a connection of its own.
struct MenuBarItemsTest : testing::Test, test::DesktopEnvironment {
    MenuBarItemsTest()
        : DesktopEnvironment("app.zelkai.MenuBarItemsTest",
            R"({"CFBundleIdentifier":"app.zelkai.MenuBarItemsTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk","DataFolder":"ZelkAI"})")
    {
        bridge::installBridge();
        bridge::installBackgroundRunner();
        bridge::installMenuBarFamily(bridge::BridgeDispatcher::shared());
        defaults.set("ZelkAICreatedApps", nlohmann::json::array({ "notes" }));
    }
    ~MenuBarItemsTest() override
    {
        if (m_watcher) {
            g_subprocess_force_exit(m_watcher);
            g_subprocess_wait(m_watcher, nullptr, nullptr);
            g_object_unref(m_watcher);
        }
        if (m_bus)
            g_object_unref(m_bus);
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        ASSERT_NE(address, nullptr) << (error ? error->message : "");
        m_bus = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            nullptr, &error);
        g_free(address);
        ASSERT_NE(m_bus, nullptr) << (error ? error->message : "");
        m_watcher = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error, "status-notifier-watcher", nullptr);
        ASSERT_NE(m_watcher, nullptr) << (error ? error->message : "");
        ASSERT_TRUE(test::runMainLoopUntil([&] { return hasOwner(kWatcher); }, 10s)) << "the watcher never came";
    }

    // A call over the test's own connection, answered while the loop runs; null when it failed.
    GVariant* call(const std::string& name, const std::string& path, const char* interface, const char* method, GVariant* parameters)
    {
        struct Wait {
            GVariant* result = nullptr;
            bool done = false;
        } wait;
        g_dbus_connection_call(m_bus, name.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* wait = static_cast<Wait*>(data);
                wait->result = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                wait->done = true;
            },
            &wait);
        test::runMainLoopUntil([&] { return wait.done; }, 10s);
        return wait.result;
    }

    bool hasOwner(const char* name)
    {
        GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name));
        bool owned = false;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned;
    }

    // The items the watcher knows of.
    std::vector<std::string> registeredItems()
    {
        std::vector<std::string> items;
        GVariant* reply = call(kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kWatcher, "RegisteredStatusNotifierItems"));
        if (!reply)
            return items;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        GVariantIter iter;
        g_variant_iter_init(&iter, value);
        const gchar* item = nullptr;
        while (g_variant_iter_next(&iter, "&s", &item))
            items.push_back(item);
        g_variant_unref(value);
        g_variant_unref(reply);
        return items;
    }

    // The one item of this process the watcher knows, or empty.
    std::string ourItem()
    {
        for (const auto& item : registeredItems())
            if (item.rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0) == 0)
                return item;
        return {};
    }

    // One property of the item, printed as GVariant text.
    std::string property(const std::string& item, const char* name)
    {
        GVariant* reply = call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (!reply)
            return "no answer";
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        gchar* text = g_variant_print(value, FALSE);
        std::string printed = text;
        g_free(text);
        g_variant_unref(value);
        g_variant_unref(reply);
        return printed;
    }

    struct MenuEntry {
        int id = 0;
        std::string label; // "-" for a separator
    };
    // The menu's entries once the tray has said it is about to show it.
    std::vector<MenuEntry> openMenu(const std::string& item, const std::string& menuPath)
    {
        std::vector<MenuEntry> entries;
        if (GVariant* shown = call(item, menuPath, "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0)))
            g_variant_unref(shown);
        const gchar* none[] = { nullptr };
        GVariant* reply = call(item, menuPath, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, none));
        if (!reply)
            return entries;
        guint revision = 0;
        GVariant* root = nullptr;
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
        GVariant* children = g_variant_get_child_value(root, 2);
        for (gsize index = 0; index < g_variant_n_children(children); ++index) {
            GVariant* boxed = g_variant_get_child_value(children, index);
            GVariant* child = g_variant_get_variant(boxed);
            MenuEntry entry;
            GVariant* properties = nullptr;
            g_variant_get(child, "(i@a{sv}av)", &entry.id, &properties, nullptr);
            const gchar* text = nullptr;
            if (g_variant_lookup(properties, "type", "&s", &text) && std::string(text) == "separator")
                entry.label = "-";
            else if (g_variant_lookup(properties, "label", "&s", &text))
                entry.label = text;
            entries.push_back(entry);
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(reply);
        return entries;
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

    GDBusConnection* m_bus = nullptr;
    GSubprocess* m_watcher = nullptr;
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
