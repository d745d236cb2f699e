#include "platform/gtk/SystemBus.h"

#include <glib.h>

namespace platform::gtk {

GObjectPtr<GDBusConnection> openSystemBus()
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!address)
        return {};
    auto flags = static_cast<GDBusConnectionFlags>(
        G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    if (connection)
        g_dbus_connection_set_exit_on_close(connection, FALSE);
    return GObjectPtr<GDBusConnection>::adopt(connection);
}

} // namespace platform::gtk
