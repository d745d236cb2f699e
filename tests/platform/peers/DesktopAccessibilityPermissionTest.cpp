#include "core/ManualEventLoop.h"
#include "platform/gtk/AtspiAccessibility.h"
#include "platform/gtk/DesktopPermissions.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

using platform::PermissionState;
using platform::gtk::DesktopPermissions;

// A session bus of the test's own, given to this process while it lives,
// that starts no service on demand (the desktop's accessibility bus launcher
// would answer in place of the test's). Make it before anything in the
// process connects to the session bus.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        char folder[] = "/tmp/zelkai-session-XXXXXX";
        m_folder = ::mkdtemp(folder);
        std::ofstream(m_folder / "session.conf") << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>)";
        auto command = "dbus-daemon --config-file=" + (m_folder / "session.conf").string() + " --fork --print-address=1 --print-pid=1";
        FILE* daemon = popen(command.c_str(), "r");
        char line[512] = {};
        if (daemon && fgets(line, sizeof line, daemon)) {
            m_address = line;
            m_address.erase(m_address.find_last_not_of('\n') + 1);
            if (fgets(line, sizeof line, daemon))
                m_daemon = std::atoi(line);
        }
        if (daemon)
            pclose(daemon);
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }
    ~PrivateSessionBus()
    {
        // GLib ends a process whose shared session connection closes.
        if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(shared, FALSE);
            g_object_unref(shared);
        }
        if (m_daemon > 0)
            kill(m_daemon, SIGTERM);
        std::filesystem::remove_all(m_folder);
    }
    const std::string& address() const { return m_address; }

private:
    std::filesystem::path m_folder;
    std::string m_address;
    pid_t m_daemon = -1;
};

constexpr const char* kStatusXml = R"(<node><interface name="org.a11y.Status">
<property name="IsEnabled" type="b" access="readwrite"/><property name="ScreenReaderEnabled" type="b" access="readwrite"/>
</interface></node>)";

// The accessibility bus launcher's status object, with its desktop-wide
// switch off until a client turns it on.
class StatusStandIn {
public:
    explicit StatusStandIn(const std::string& address)
    {
        m_connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!m_connection)
            return;
        m_info = g_dbus_node_info_new_for_xml(kStatusXml, nullptr);
        static const GDBusInterfaceVTable vtable = { nullptr, &StatusStandIn::getProperty, &StatusStandIn::setProperty, { nullptr } };
        g_dbus_connection_register_object(m_connection, "/org/a11y/bus", m_info->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.a11y.Bus", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (owned) {
            m_owned = true;
            g_variant_unref(owned);
        }
    }
    ~StatusStandIn()
    {
        if (m_info)
            g_dbus_node_info_unref(m_info);
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
    }
    bool isReady() const { return m_owned; }
    bool enabled = false;

private:
    static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer data) noexcept
    {
        auto* self = static_cast<StatusStandIn*>(data);
        return g_variant_new_boolean(std::string(name) == "IsEnabled" && self->enabled);
    }
    static gboolean setProperty(GDBusConnection* connection, const gchar*, const gchar* path, const gchar* interface, const gchar* name,
        GVariant* value, GError**, gpointer data) noexcept
    {
        auto* self = static_cast<StatusStandIn*>(data);
        if (std::string(name) != "IsEnabled")
            return TRUE;
        self->enabled = g_variant_get_boolean(value);
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "IsEnabled", g_variant_new_boolean(self->enabled));
        g_dbus_connection_emit_signal(connection, nullptr, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", interface, &changed, nullptr), nullptr);
        return TRUE;
    }

    GDBusConnection* m_connection = nullptr;
    GDBusNodeInfo* m_info = nullptr;
    bool m_owned = false;
};

// Reading other programs' text, as the desktop's permissions answer it on a
// session bus of the test's own.
struct DesktopAccessibilityPermissionTest : testing::Test {
    // The accessibility bus's switch, with or without the launcher's status object on the bus.
    DesktopPermissions& start(bool withLauncher)
    {
        if (withLauncher)
            status.emplace(bus.address());
        accessibility.emplace();
        return permissions.emplace(loop, *accessibility, nullptr, "/nonexistent");
    }
    // Runs GLib's loop and the test's, its clock moving, until `done` holds.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            loop.advanceBy(10ms);
            g_usleep(2000);
        }
        return true;
    }
    bool switchHeard()
    {
        return runUntil([&] { return accessibility->desktopSwitch() != platform::Accessibility::DesktopSwitch::Unknown; });
    }
    std::optional<bool> request()
    {
        std::optional<bool> granted;
        permissions->request("accessibility", [&granted](bool answer) { granted = answer; });
        EXPECT_FALSE(granted.has_value()) << "answered inside the call";
        EXPECT_TRUE(runUntil([&] { return granted.has_value(); }));
        return granted;
    }

    PrivateSessionBus bus; // first: the program's connections find it
    core::ManualEventLoop loop;
    std::optional<StatusStandIn> status;
    std::optional<platform::gtk::AtspiAccessibility> accessibility;
    std::optional<DesktopPermissions> permissions;
};

TEST_F(DesktopAccessibilityPermissionTest, ASwitchThatIsOffIsNotAskedYetAndARequestTurnsItOn)
{
    auto& permissions = start(true);
    ASSERT_TRUE(status->isReady());
    ASSERT_TRUE(switchHeard());
    EXPECT_EQ(permissions.status("accessibility"), PermissionState::NotAsked);
    EXPECT_EQ(request(), true);
    EXPECT_TRUE(status->enabled) << "the launcher's switch is on";
    EXPECT_EQ(permissions.status("accessibility"), PermissionState::Allowed);
}

TEST_F(DesktopAccessibilityPermissionTest, WithoutAnAccessibilityBusItIsRefused)
{
    auto& permissions = start(false);
    ASSERT_TRUE(switchHeard());
    EXPECT_EQ(permissions.status("accessibility"), PermissionState::Refused);
    EXPECT_EQ(request(), false);
    // The camera's state comes from its devices, looked at on a worker.
    EXPECT_TRUE(runUntil([&] { return permissions.status("camera") != PermissionState::NotAsked; }));
    EXPECT_EQ(permissions.status("camera"), PermissionState::Allowed) << "no video device gates nothing";
}

} // namespace
