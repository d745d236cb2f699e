#include "screen/wayland/ScreenCastBackendFixture.h"

#include <gio/gio.h>

#include <string>

namespace test {

namespace {

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr std::uint32_t kMonitor = 1;

} // namespace

ScreenCastBackend::ScreenCastBackend(std::uint32_t cursorModes, std::uint32_t node)
    : m_cursorModes(cursorModes)
    , m_node(node)
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    m_connection = g_dbus_connection_new_for_address_sync(address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
        nullptr, nullptr);
    g_free(address);
    if (!m_connection)
        return;
    const char* request = "<arg type='o' direction='in'/><arg type='o' direction='in'/><arg type='s' direction='in'/>";
    const char* answer = "<arg type='u' direction='out'/><arg type='a{sv}' direction='out'/>";
    std::string xml = std::string("<node><interface name='") + kInterface + "'>" + "<method name='CreateSession'>" + request
        + "<arg type='a{sv}' direction='in'/>" + answer + "</method>" + "<method name='SelectSources'>" + request
        + "<arg type='a{sv}' direction='in'/>" + answer + "</method>" + "<method name='Start'>" + request
        + "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>" + answer + "</method>"
        + "<property name='AvailableSourceTypes' type='u' access='read'/>"
        + "<property name='AvailableCursorModes' type='u' access='read'/>" + "<property name='version' type='u' access='read'/>"
        + "</interface></node>";
    m_info = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
    static const GDBusInterfaceVTable vtable { &ScreenCastBackend::methodCall, &ScreenCastBackend::getProperty, nullptr, {} };
    g_dbus_connection_register_object(m_connection, kPortalPath, m_info->interfaces[0], &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", kName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) {
        guint32 owner = 0;
        g_variant_get(reply, "(u)", &owner);
        m_owned = owner == 1;
        g_variant_unref(reply);
    }
}

ScreenCastBackend::~ScreenCastBackend()
{
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    if (m_info)
        g_dbus_node_info_unref(m_info);
}

GVariant* ScreenCastBackend::getProperty(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
    void* data) noexcept
{
    auto* self = static_cast<ScreenCastBackend*>(data);
    std::string name = property;
    if (name == "AvailableSourceTypes")
        return g_variant_new_uint32(kMonitor);
    if (name == "AvailableCursorModes")
        return g_variant_new_uint32(self->m_cursorModes);
    return g_variant_new_uint32(4);
}

void ScreenCastBackend::methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, void* data) noexcept
{
    auto* self = static_cast<ScreenCastBackend*>(data);
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    std::string name = method;
    if (name == "SelectSources") {
        GVariant* options = g_variant_get_child_value(parameters, 3);
        guint32 mode = 0;
        if (g_variant_lookup(options, "cursor_mode", "u", &mode))
            self->cursorModeAsked = mode;
        g_variant_unref(options);
    } else if (name == "Start") {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "position", g_variant_new("(ii)", 0, 0));
        g_variant_builder_add(&properties, "{sv}", "size", g_variant_new("(ii)", 1280, 800));
        g_variant_builder_add(&properties, "{sv}", "source_type", g_variant_new_uint32(kMonitor));
        GVariantBuilder streams;
        g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
        g_variant_builder_add(&streams, "(u@a{sv})", self->m_node, g_variant_builder_end(&properties));
        g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ua{sv})", 0u, &results));
}

} // namespace test
