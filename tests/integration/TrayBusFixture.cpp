#include "integration/TrayBusFixture.h"

#include "integration/DesktopFixture.h"

#include <gio/gio.h>

using namespace std::chrono_literals;

namespace test {

TrayBus::~TrayBus()
{
    if (m_watcher) {
        g_subprocess_force_exit(m_watcher);
        g_subprocess_wait(m_watcher, nullptr, nullptr);
        g_object_unref(m_watcher);
    }
    if (m_bus)
        g_object_unref(m_bus);
}

std::string TrayBus::startTrayBus()
{
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address)
        return error ? error->message : "no session bus";
    m_bus = g_dbus_connection_new_for_address_sync(address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
        nullptr, &error);
    g_free(address);
    if (!m_bus)
        return error ? error->message : "no connection";
    m_watcher = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error, "status-notifier-watcher", nullptr);
    if (!m_watcher)
        return error ? error->message : "no watcher";
    if (!runMainLoopUntil([&] { return hasOwner(kWatcher); }, 10s))
        return "the watcher never came";
    return {};
}

GVariant* TrayBus::call(const std::string& name, const std::string& path, const char* interface, const char* method, GVariant* parameters)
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
    runMainLoopUntil([&] { return wait.done; }, 10s);
    return wait.result;
}

bool TrayBus::hasOwner(const char* name)
{
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name));
    gboolean owned = false;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

std::vector<std::string> TrayBus::registeredItems()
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

std::string TrayBus::property(const std::string& item, const char* name, const std::string& path)
{
    GVariant* reply = call(item, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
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

std::vector<TrayBus::MenuEntry> TrayBus::openMenu(const std::string& item, const std::string& menuPath, int parent)
{
    std::vector<MenuEntry> entries;
    if (GVariant* shown = call(item, menuPath, "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", parent)))
        g_variant_unref(shown);
    const gchar* none[] = { nullptr };
    GVariant* reply = call(item, menuPath, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", parent, -1, none));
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
        gboolean enabled = true;
        if (g_variant_lookup(properties, "enabled", "b", &enabled))
            entry.enabled = enabled;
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

bool TrayBus::click(const std::string& item, const std::string& menuPath, int id)
{
    GVariant* clicked = call(item, menuPath, "com.canonical.dbusmenu", "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (!clicked)
        return false;
    g_variant_unref(clicked);
    return true;
}

} // namespace test
