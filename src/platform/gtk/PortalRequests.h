#pragma once

#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace platform::gtk::portal {

// The desktop portal's name and object.
inline constexpr const char* kName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kRequest = "org.freedesktop.portal.Request";
inline constexpr const char* kSession = "org.freedesktop.portal.Session";

// A handle token no other request of this process has used.
std::string nextToken();
// The object path the portal gives the request of `token` from this connection.
std::string requestPath(GDBusConnection* bus, const std::string& token);

} // namespace platform::gtk::portal
