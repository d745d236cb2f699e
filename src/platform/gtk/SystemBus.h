#pragma once

#include "platform/gtk/GObjectPtr.h"

#include <gio/gio.h>

namespace platform::gtk {

// A connection of its own to the system bus (DBUS_SYSTEM_BUS_ADDRESS when
// set), apart from the process-wide one that libraries cache; null when there
// is no system bus.
GObjectPtr<GDBusConnection> openSystemBus();

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

} // namespace platform::gtk
