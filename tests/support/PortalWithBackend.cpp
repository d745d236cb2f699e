#include "support/PortalWithBackend.h"

#include "support/MainLoopWait.h"

#include <gio/gio.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>

namespace test {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";

} // namespace

bool sessionNameHasOwner(const char* name)
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned != FALSE;
}

PortalWithBackend::PortalWithBackend(const std::filesystem::path& folder, const std::string& backendName, const std::string& interfaces)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "zelkaitest.portal") << "[portal]\nDBusName=" << backendName << "\nInterfaces=" << interfaces
                                               << ";\nUseIn=sway\n";
    const char* desktopPortal = std::getenv("ZELKAI_PORTAL_PID");
    if (!desktopPortal)
        return;
    kill(static_cast<pid_t>(std::atoi(desktopPortal)), SIGTERM);
    if (!runMainLoopUntil([] { return !sessionNameHasOwner(kPortalName); }))
        return;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_setenv(launcher, "XDG_DESKTOP_PORTAL_DIR", folder.c_str(), TRUE);
    m_process = g_subprocess_launcher_spawn(launcher, nullptr, "/usr/libexec/xdg-desktop-portal", "-r", nullptr);
    g_object_unref(launcher);
    // It reads the backend's properties as it starts: the loop answers them meanwhile.
    m_running = m_process && runMainLoopUntil([] { return sessionNameHasOwner(kPortalName); });
}

PortalWithBackend::~PortalWithBackend()
{
    if (m_process) {
        g_subprocess_force_exit(m_process);
        g_subprocess_wait(m_process, nullptr, nullptr);
        g_object_unref(m_process);
    }
}

} // namespace test
