#include "platform/gtk/PortalRequests.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>

namespace platform::gtk::portal {

std::string nextToken()
{
    static std::atomic<unsigned> counter { 0 };
    return "zelkai" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

std::string requestPath(GDBusConnection* bus, const std::string& token)
{
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(kPath) + "/request/" + sender + "/" + token;
}

} // namespace platform::gtk::portal
