#include "platform/gtk/GtkAppearance.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

using namespace std::chrono_literals;
using platform::ColorScheme;
using platform::gtk::GtkAppearance;

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";

// Runs the default main context until `done` holds or `timeout` passes.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    }
    return true;
}

void runPending()
{
    while (g_main_context_iteration(nullptr, FALSE)) { }
}

GDBusConnection* connectTo(const char* address)
{
    return g_dbus_connection_new_for_address_sync(address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

std::string busId(GDBusConnection* connection)
{
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply)
        return {};
    const gchar* id = nullptr;
    g_variant_get(reply, "(&s)", &id);
    std::string result = id;
    g_variant_unref(reply);
    return result;
}

bool nameHasOwner(GDBusConnection* connection, const char* name)
{
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// A settings portal on its own connection to the test bus.
class FakePortal {
public:
    enum class Version { Current, BeforeReadOne };

    FakePortal(const char* busAddress, Version version, std::optional<guint32> colorScheme)
        : m_colorScheme(colorScheme)
        , m_connection(connectTo(busAddress))
    {
        const char* xml = version == Version::Current
            ? "<node><interface name='org.freedesktop.portal.Settings'>"
              "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>"
              "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>"
              "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
              "</interface></node>"
            : "<node><interface name='org.freedesktop.portal.Settings'>"
              "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>"
              "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
              "</interface></node>";
        m_node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable { &FakePortal::methodCall, nullptr, nullptr, {} };
        m_registration = g_dbus_connection_register_object(m_connection, kPortalPath, m_node->interfaces[0], &vtable,
            this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kPortalName, 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        guint32 answer = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &answer);
            g_variant_unref(reply);
        }
        m_owned = answer == 1;
    }

    ~FakePortal()
    {
        g_dbus_connection_unregister_object(m_connection, m_registration);
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
        g_dbus_node_info_unref(m_node);
    }

    bool owned() const { return m_owned; }

    void change(guint32 colorScheme)
    {
        m_colorScheme = colorScheme;
        g_dbus_connection_emit_signal(m_connection, nullptr, kPortalPath, kSettingsInterface, "SettingChanged",
            g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(colorScheme)), nullptr);
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    }

    // Sends a signal that the appearance ignores; once it arrives, every
    // reply the portal sent before it has been handled too.
    void sendMarker()
    {
        g_dbus_connection_emit_signal(m_connection, nullptr, kPortalPath, kSettingsInterface, "SettingChanged",
            g_variant_new("(ssv)", "test.marker", "marker", g_variant_new_uint32(0)), nullptr);
    }

    int reads = 0;

private:
    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FakePortal*>(data);
        ++self->reads;
        const gchar* settingNamespace = nullptr;
        const gchar* key = nullptr;
        g_variant_get(parameters, "(&s&s)", &settingNamespace, &key);
        if (!self->m_colorScheme || g_strcmp0(settingNamespace, "org.freedesktop.appearance") != 0
            || g_strcmp0(key, "color-scheme") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                "Requested setting not found");
            return;
        }
        GVariant* value = g_variant_new_uint32(*self->m_colorScheme);
        // Read wraps the value once more than ReadOne.
        if (g_strcmp0(method, "Read") == 0)
            value = g_variant_new_variant(value);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }

    std::optional<guint32> m_colorScheme;
    GDBusConnection* m_connection;
    GDBusNodeInfo* m_node = nullptr;
    guint m_registration = 0;
    bool m_owned = false;
};

// A private session bus for the suite, GNOME's settings in memory.
class GtkAppearanceTest : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        setenv("GSETTINGS_BACKEND", "memory", 1);
        s_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(s_bus);
    }

    static void TearDownTestSuite()
    {
        runPending();
        g_test_dbus_down(s_bus);
        g_object_unref(s_bus);
        s_bus = nullptr;
    }

protected:
    void SetUp() override
    {
        // The process's session bus must be the test bus.
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusConnection* direct = connectTo(address());
        bool same = session && direct && busId(session) == busId(direct);
        if (direct) {
            g_dbus_connection_close_sync(direct, nullptr, nullptr);
            g_object_unref(direct);
        }
        m_session = session;
        if (!same)
            GTEST_SKIP() << "the session bus was connected before the test bus started";
        GSettingsSchema* schema = g_settings_schema_source_lookup(g_settings_schema_source_get_default(),
            "org.gnome.desktop.interface", TRUE);
        if (!schema)
            GTEST_SKIP() << "GNOME's interface schema is not installed";
        g_settings_schema_unref(schema);
        m_interface = g_settings_new("org.gnome.desktop.interface");
        g_settings_reset(m_interface, "color-scheme");
    }

    void TearDown() override
    {
        appearance.reset();
        portal.reset();
        if (m_session)
            runUntil([this] { return !nameHasOwner(m_session, kPortalName); }, 5s);
        if (m_interface) {
            g_settings_reset(m_interface, "color-scheme");
            g_object_unref(m_interface);
        }
        runPending();
        if (m_session)
            g_object_unref(m_session);
    }

    static const char* address() { return g_test_dbus_get_bus_address(s_bus); }

    void startPortal(FakePortal::Version version, std::optional<guint32> colorScheme)
    {
        portal = std::make_unique<FakePortal>(address(), version, colorScheme);
        ASSERT_TRUE(portal->owned());
    }

    void setGnome(const char* value) { g_settings_set_string(m_interface, "color-scheme", value); }

    // Waits until what the portal sent so far has reached the process.
    bool waitForPortal()
    {
        bool arrived = false;
        guint subscription = g_dbus_connection_signal_subscribe(m_session, nullptr, kSettingsInterface,
            "SettingChanged", kPortalPath, "test.marker", G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer flag) {
                *static_cast<bool*>(flag) = true;
            },
            &arrived, nullptr);
        busId(m_session); // the bus has taken the match rule once it answers
        portal->sendMarker();
        bool result = runUntil([&] { return arrived; });
        g_dbus_connection_signal_unsubscribe(m_session, subscription);
        return result;
    }

    void start()
    {
        appearance = std::make_unique<GtkAppearance>();
        appearance->onChange = [this] { ++changes; };
    }

    std::unique_ptr<FakePortal> portal;
    std::unique_ptr<GtkAppearance> appearance;
    int changes = 0;

private:
    static GTestDBus* s_bus;
    GDBusConnection* m_session = nullptr;
    GSettings* m_interface = nullptr;
};

GTestDBus* GtkAppearanceTest::s_bus = nullptr;

TEST_F(GtkAppearanceTest, ThePortalsAnswerWinsOverGnomesSetting)
{
    setGnome("prefer-light");
    startPortal(FakePortal::Version::Current, 1);
    start();
    EXPECT_EQ(appearance->readings().gnome, "prefer-light");
    ASSERT_TRUE(runUntil([this] { return appearance->readings().portal.has_value(); }));
    EXPECT_EQ(appearance->readings().portal, 1u);
    EXPECT_EQ(appearance->colorScheme(), ColorScheme::Dark);
    EXPECT_EQ(changes, 1);
}

TEST_F(GtkAppearanceTest, AnOlderPortalIsReadWithRead)
{
    startPortal(FakePortal::Version::BeforeReadOne, 1);
    start();
    ASSERT_TRUE(runUntil([this] { return appearance->readings().portal.has_value(); }));
    EXPECT_EQ(appearance->colorScheme(), ColorScheme::Dark);
    EXPECT_EQ(portal->reads, 1); // ReadOne never reached the handler
}

TEST_F(GtkAppearanceTest, APortalSwitchIsReportedOncePerChangeOfScheme)
{
    startPortal(FakePortal::Version::Current, 2);
    start();
    ASSERT_TRUE(runUntil([this] { return appearance->readings().portal.has_value(); }));
    EXPECT_EQ(appearance->colorScheme(), ColorScheme::Light);
    EXPECT_EQ(changes, 0);

    portal->change(1);
    ASSERT_TRUE(runUntil([this] { return changes == 1; }));
    EXPECT_EQ(appearance->colorScheme(), ColorScheme::Dark);

    portal->change(0); // no preference reads as light
    ASSERT_TRUE(runUntil([this] { return changes == 2; }));
    EXPECT_EQ(appearance->colorScheme(), ColorScheme::Light);
}

TEST_F(GtkAppearanceTest, WithoutThePortalGnomesSettingIsReadAndWatched)
{
    setGnome("prefer-dark");
    start();
    EXPECT_EQ(appearance->colorScheme(), ColorScheme::Dark);

    setGnome("default");
    ASSERT_TRUE(runUntil([this] { return changes == 1; }));
    EXPECT_EQ(appearance->colorScheme(), ColorScheme::Light);
    EXPECT_FALSE(appearance->readings().portal.has_value());
}

TEST_F(GtkAppearanceTest, APortalWithoutTheSettingLeavesItToGnome)
{
    setGnome("prefer-dark");
    startPortal(FakePortal::Version::Current, std::nullopt);
    start();
    ASSERT_TRUE(runUntil([this] { return portal->reads == 1; }));
    ASSERT_TRUE(waitForPortal());
    EXPECT_FALSE(appearance->readings().portal.has_value());
    EXPECT_EQ(appearance->colorScheme(), ColorScheme::Dark);
    EXPECT_EQ(changes, 0);
}

} // namespace
