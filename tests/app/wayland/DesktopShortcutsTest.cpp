#include "app/AppKeyboardTriggers.h"
#include "bridge/BridgeDispatcher.h"
#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/PageLoader.h"
#include "platform/Application.h"
#include "platform/GlobalShortcuts.h"
#include "platform/Window.h"
#include "platform/gtk/GtkPlatform.h"
#include "registry/ZelkAIApps.h"
#include "support/ScopedTempHome.h"
#include "support/CommandOutput.h"
#include "support/MainLoopWait.h"
#include "support/PortalWithBackend.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
// Last: Xlib's macros clash with the test framework's names.
#include <gdk/gdkx.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.zelkaitest";
constexpr const char* kBackendInterface = "org.freedesktop.impl.portal.GlobalShortcuts";

using test::runMainLoopUntil;

// A desktop's GlobalShortcuts backend of the test's own, on a connection of
// its own: it takes every binding as asked and records it, and presses a
// bound shortcut when the test says so.
class ShortcutsBackend {
public:
    struct Bound {
        std::string id, description, trigger;
        bool operator==(const Bound&) const = default;
    };

    ShortcutsBackend()
    {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        m_connection = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!m_connection)
            return;
        m_node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.impl.portal.GlobalShortcuts'>"
            "<method name='CreateSession'><arg type='o' direction='in'/><arg type='o' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='a{sv}' direction='in'/><arg type='u' direction='out'/><arg type='a{sv}' direction='out'/></method>"
            "<method name='BindShortcuts'><arg type='o' direction='in'/><arg type='o' direction='in'/><arg type='a(sa{sv})' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='u' direction='out'/>"
            "<arg type='a{sv}' direction='out'/></method>"
            "<method name='ListShortcuts'><arg type='o' direction='in'/><arg type='o' direction='in'/><arg type='u' direction='out'/>"
            "<arg type='a{sv}' direction='out'/></method>"
            "<signal name='Activated'><arg type='o'/><arg type='s'/><arg type='t'/><arg type='a{sv}'/></signal>"
            "<property name='version' type='u' access='read'/>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable { &ShortcutsBackend::methodCall, &ShortcutsBackend::getProperty, nullptr, {} };
        g_dbus_connection_register_object(m_connection, kPortalPath, m_node->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kBackendName, 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) {
            guint32 answer = 0;
            g_variant_get(reply, "(u)", &answer);
            m_owned = answer == 1;
            g_variant_unref(reply);
        }
    }
    ~ShortcutsBackend()
    {
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        if (m_node)
            g_dbus_node_info_unref(m_node);
    }
    bool owned() const { return m_owned; }

    // The person presses the shortcut the program bound as `id`.
    void press(const std::string& id)
    {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_dbus_connection_emit_signal(m_connection, nullptr, kPortalPath, kBackendInterface, "Activated",
            g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), guint64(1), g_variant_builder_end(&options)), nullptr);
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    }

    std::string session;
    std::vector<Bound> bound;
    int binds = 0;

private:
    static GVariant* getProperty(GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer) noexcept
    {
        return g_variant_new_uint32(1);
    }

    static void methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data) noexcept
    {
        auto* self = static_cast<ShortcutsBackend*>(data);
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (std::string(method) == "CreateSession") {
            const char* session = nullptr;
            g_variant_get(parameters, "(&o&o&s@a{sv})", nullptr, &session, nullptr, nullptr);
            self->session = session;
        } else if (std::string(method) == "BindShortcuts") {
            GVariantIter* shortcuts = nullptr;
            g_variant_get(parameters, "(&o&oa(sa{sv})&s@a{sv})", nullptr, nullptr, &shortcuts, nullptr, nullptr);
            self->bound.clear();
            const char* id = nullptr;
            GVariant* properties = nullptr;
            while (g_variant_iter_loop(shortcuts, "(&s@a{sv})", &id, &properties)) {
                const char* description = "";
                const char* trigger = "";
                g_variant_lookup(properties, "description", "&s", &description);
                g_variant_lookup(properties, "preferred_trigger", "&s", &trigger);
                self->bound.push_back({ id, description, trigger });
            }
            g_variant_iter_free(shortcuts);
            ++self->binds;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ua{sv})", 0u, &results));
    }

    GDBusConnection* m_connection = nullptr;
    GDBusNodeInfo* m_node = nullptr;
    bool m_owned = false;
};

// The program on the headless Wayland desktop, with one app whose keyboard
// triggers are registered as the program registers them.
struct DesktopShortcutsTest : testing::Test {
    DesktopShortcutsTest()
    {
        host::PageLoader::setReadyTime(20s);
        bridge::installBridge();
        kind.id = "notes";
        triggers.onFire = [](Controller& controller, const app::ExperienceShortcuts::Shortcut& shortcut) {
            controller.handleShortcut({ shortcut.action, shortcut.event, shortcut.phase });
        };
    }

    void SetUp() override
    {
        ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "not on a Wayland desktop";
        static const bool started = [] {
            platform::gtk::GtkPlatform::selectX11Backend();
            return gtk_init_check(nullptr, nullptr) != FALSE;
        }();
        ASSERT_TRUE(started) << "no XWayland";
    }
    void TearDown() override { controller.reset(); }

    // The app, its manifest's triggers and the person's own open keys.
    void makeApp(const nlohmann::json& shortcuts, std::optional<std::string> openKeys)
    {
        auto folder = home.path() / "apps" / "notes";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.html") << "<!doctype html><html><body><script>zelk.ready();</script></body></html>";
        std::ofstream(folder / "app.json") << nlohmann::json { { "name", "Notes" }, { "shortcuts", shortcuts } }.dump();
        host::ExperienceSettings("notes").setAppSetting(host::ExperienceSettings::kOpenKeys, std::move(openKeys));
        controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "notes");
        triggers.registerShortcuts(*controller);
    }

    test::ScopedTempHome home;
    core::GLibEventLoop loop;
    core::Paths paths { core::Paths::fromEnvironment() };
    core::InformationFile info { core::InformationFile::fromJSONText(
        R"({"CFBundleIdentifier":"app.zelkai.DesktopShortcutsTest","CFBundleDisplayName":"ZelkAI"})") };
    core::UserDefaults defaults { loop, core::UserDefaults::fileFor(paths.configHome, "app.zelkai.DesktopShortcutsTest") };
    core::NotificationCenter notifications { loop };
    platform::gtk::GtkPlatform platform { "app.zelkai.DesktopShortcutsTest", home.path() / "icons", home.path() / "autostart", "ZelkAI" };
    core::Environment environment { loop, paths, info, defaults, notifications, platform };
    core::ScopedEnvironment installed { environment };
    registry::ZelkAIApps::Kind kind;
    app::AppKeyboardTriggers triggers { environment };
    std::unique_ptr<Controller> controller;
};

using ShortcutsPortalTest = DesktopShortcutsTest;

// The real desktop portal between the program and a backend of the test's own.
TEST_F(ShortcutsPortalTest, ThePersonsKeysAreBoundAndAPressOpensTheApp)
{
    ShortcutsBackend backend;
    ASSERT_TRUE(backend.owned());
    test::PortalWithBackend portal(home.path() / "portals", kBackendName, kBackendInterface);
    ASSERT_TRUE(portal.running());

    makeApp({ { { "keys", "cmd+alt+w" }, { "action", "open" } }, { { "keys", "cmd+shift+v" }, { "event", "paste" } },
                { { "doubleTap", "ctrl" }, { "event", "tap" } } },
        "ctrl+alt+n");
    ASSERT_TRUE(runMainLoopUntil([&] { return backend.binds > 0; })) << "nothing was bound";
    // The person's own open keys stand in for the app's; a double tap has no keys to bind.
    ASSERT_EQ(backend.bound.size(), 2u);
    EXPECT_EQ(backend.bound[0].description, "Notes: paste");
    EXPECT_EQ(backend.bound[0].trigger, "CTRL+SHIFT+v");
    EXPECT_EQ(backend.bound[1].description, "Notes: open");
    EXPECT_EQ(backend.bound[1].trigger, "CTRL+ALT+n");
    EXPECT_NE(platform.application().shortcutsLimit().find("from every program"), std::string::npos)
        << platform.application().shortcutsLimit();

    // The person changes the open keys: the whole set is bound again.
    host::ExperienceSettings("notes").setAppSetting(host::ExperienceSettings::kOpenKeys, "ctrl+alt+m");
    triggers.registerShortcuts(*controller);
    ASSERT_TRUE(runMainLoopUntil([&] { return backend.binds > 1; }));
    ASSERT_EQ(backend.bound.size(), 2u);
    EXPECT_EQ(backend.bound[1].trigger, "CTRL+ALT+m");

    ASSERT_FALSE(controller->window().isVisible());
    backend.press(backend.bound[1].id);
    EXPECT_TRUE(runMainLoopUntil([&] { return controller->window().isVisible(); })) << "the press did not open the app";
}

using ShortcutsWithoutPortalTest = DesktopShortcutsTest;

// This desktop's own portal (wlroots and GTK backends) has no GlobalShortcuts.
TEST_F(ShortcutsWithoutPortalTest, TheSettingsSayShortcutsWorkOnlyInFront)
{
    makeApp({ { { "keys", "cmd+alt+w" }, { "action", "open" } } }, std::nullopt);
    auto& desktop = platform.globalShortcuts();
    ASSERT_TRUE(runMainLoopUntil([&] { return desktop.availability() != platform::GlobalShortcuts::Availability::Unknown; }));
    EXPECT_EQ(desktop.availability(), platform::GlobalShortcuts::Availability::Missing);
    EXPECT_NE(platform.application().shortcutsLimit().find("only while one of this program's windows"), std::string::npos)
        << platform.application().shortcutsLimit();
}

using ShortcutsInWindowTest = DesktopShortcutsTest;

// A keyboard on the seat for as long as it lives, as a person's desktop has.
// The test's desktop has none, so each wtype would bring the seat its first
// keyboard, and XWayland asks for a keyboard of its own only once it hears
// of one: a key wtype types before then reaches no X window. XWayland has
// its keyboard once its keymap turns to the seat keyboard's.
class SeatKeyboard {
public:
    SeatKeyboard()
    {
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
        bool changed = false;
        gulong handler = g_signal_connect_swapped(keymap, "keys-changed", G_CALLBACK(+[](bool* changed) { *changed = true; }), &changed);
        const char* argv[] = { "wtype", "-s", "600000", nullptr };
        m_started = g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
            GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &m_pid, nullptr);
        m_taken = m_started && runMainLoopUntil([&] { return changed; });
        g_signal_handler_disconnect(keymap, handler);
    }
    ~SeatKeyboard()
    {
        if (!m_started)
            return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    SeatKeyboard(const SeatKeyboard&) = delete;
    SeatKeyboard& operator=(const SeatKeyboard&) = delete;

    bool taken() const { return m_taken; }

private:
    GPid m_pid = 0;
    bool m_started = false;
    bool m_taken = false;
};

// Types as the compositor's keyboard does into the window in front: wtype's
// virtual keyboard hands XWayland the modifiers it holds without pressing
// their keys, as a keyboard does whose modifiers were down before its window
// had the focus.
bool typeIntoFront(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv { const_cast<char*>("wtype") };
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    gint status = -1;
    return g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status, nullptr)
        && g_spawn_check_wait_status(status, nullptr);
}

// The X window that sway gives the keyboard to; 0 when none of XWayland's has it.
// GTK hears the focus from XWayland before the compositor's keyboard may
// have moved to that window.
std::uint64_t swayFocusedWindow()
{
    auto tree = nlohmann::json::parse(test::outputOf({ "swaymsg", "-r", "-t", "get_tree" }), nullptr, false);
    std::uint64_t found = 0;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
        if (!node.is_object())
            return;
        if (node.value("focused", false) && node.contains("window") && node["window"].is_number_unsigned())
            found = node["window"].get<std::uint64_t>();
        for (const char* children : { "nodes", "floating_nodes" })
            if (node.contains(children))
                for (const auto& child : node[children])
                    walk(child);
    };
    walk(tree);
    return found;
}

// This desktop's portal binds nothing: the keys are heard in the program's own windows.
TEST_F(ShortcutsInWindowTest, KeysTypedInTheProgramsWindowsFire)
{
    SeatKeyboard keyboard;
    ASSERT_TRUE(keyboard.taken()) << "XWayland took no keyboard of the seat";
    makeApp({ { { "keys", "cmd+alt+w" }, { "action", "open" } }, { { "keys", "cmd+shift+v" }, { "event", "paste" } } }, std::nullopt);
    std::vector<std::string> fired;
    triggers.onFire = [&fired](Controller&, const app::ExperienceShortcuts::Shortcut& shortcut) {
        fired.push_back(shortcut.event.value_or(shortcut.action.value_or("")));
    };
    // A window of the program that is no app's, as the main window is.
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(other), 300, 200);

    struct Case {
        const char* what;
        bool appWindow;
        std::vector<std::string> typed;
        const char* fires;
    };
    const Case cases[] = {
        { "Ctrl+Alt+W in another window of the program", false, { "-M", "ctrl", "-M", "alt", "w", "-m", "alt", "-m", "ctrl" }, "open" },
        { "Ctrl+Shift+V in the app's window", true, { "-M", "ctrl", "-M", "shift", "v", "-m", "shift", "-m", "ctrl" }, "paste" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        std::uint64_t window = 0;
        if (entry.appWindow) {
            controller->window().show();
            ASSERT_TRUE(runMainLoopUntil([&] { return controller->window().isKey(); })) << "the app's window has no keyboard";
            window = controller->window().windowNumber();
        } else {
            gtk_widget_show(other);
            ASSERT_TRUE(runMainLoopUntil([&] { return gtk_window_is_active(GTK_WINDOW(other)); })) << "the window has no keyboard";
            window = gdk_x11_window_get_xid(gtk_widget_get_window(other));
        }
        ASSERT_TRUE(runMainLoopUntil([&] { return swayFocusedWindow() == window; })) << "sway gave the keyboard elsewhere";
        fired.clear();
        ASSERT_TRUE(typeIntoFront(entry.typed));
        EXPECT_TRUE(runMainLoopUntil([&] { return !fired.empty(); }, 5s)) << "nothing fired";
        EXPECT_EQ(fired, std::vector<std::string> { entry.fires });
    }
    gtk_widget_destroy(other);
}

} // namespace
