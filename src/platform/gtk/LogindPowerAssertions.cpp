#include "platform/gtk/LogindPowerAssertions.h"

#include "core/Log.h"
#include "platform/gtk/SystemBus.h"

#include <gio/gunixfdlist.h>

#include <unistd.h>

namespace platform::gtk {

namespace {

constexpr int kCallTimeoutMilliseconds = 3000;
constexpr const char* kScreenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";

// The process-wide session bus; the screen saver drops a connection's
// inhibitions when it closes, so it must outlive them.
GDBusConnection* sessionBus()
{
    return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

} // namespace

LogindPowerAssertions::LogindPowerAssertions(std::string who)
    : m_who(std::move(who))
{
}

LogindPowerAssertions::~LogindPowerAssertions()
{
    for (auto& [assertion, hold] : m_holds)
        close(hold.descriptor);
}

std::optional<int> LogindPowerAssertions::inhibitIdle(const std::string& name)
{
    if (!m_bus)
        m_bus = openSystemBus();
    if (!m_bus)
        return std::nullopt;
    GUnixFDList* descriptors = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(m_bus.get(), kLogindName, kLogindPath, kLogindManager,
        "Inhibit", g_variant_new("(ssss)", "idle", m_who.c_str(), name.c_str(), "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds, nullptr, &descriptors, nullptr, nullptr);
    if (!reply) {
        if (descriptors)
            g_object_unref(descriptors);
        return std::nullopt;
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    int descriptor = descriptors ? g_unix_fd_list_get(descriptors, index, nullptr) : -1;
    if (descriptors)
        g_object_unref(descriptors);
    if (descriptor < 0)
        return std::nullopt;
    return descriptor;
}

std::optional<std::uint32_t> LogindPowerAssertions::inhibitScreenSaver(const std::string& name)
{
    GDBusConnection* bus = sessionBus();
    if (!bus)
        return std::nullopt;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, kScreenSaverName, kScreenSaverPath, kScreenSaverName, "Inhibit",
        g_variant_new("(ss)", m_who.c_str(), name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMilliseconds, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        core::logLine(std::string("ZelkAI: the screen saver was not held back: ") + (error ? error->message : "no answer"));
        if (error)
            g_error_free(error);
        return std::nullopt;
    }
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    return cookie;
}

std::optional<std::uint32_t> LogindPowerAssertions::holdIdleSleep(const std::string& name)
{
    auto descriptor = inhibitIdle(name);
    if (!descriptor)
        return std::nullopt;
    m_holds[++m_last] = { *descriptor, std::nullopt };
    return m_last;
}

std::optional<std::uint32_t> LogindPowerAssertions::holdDisplaySleep(const std::string& name)
{
    auto descriptor = inhibitIdle(name);
    if (!descriptor)
        return std::nullopt;
    // Where the session has no screen saver service, the idle hold alone is kept.
    m_holds[++m_last] = { *descriptor, inhibitScreenSaver(name) };
    return m_last;
}

void LogindPowerAssertions::release(std::uint32_t assertion)
{
    auto found = m_holds.find(assertion);
    if (found == m_holds.end())
        return;
    close(found->second.descriptor);
    if (auto cookie = found->second.screenSaverCookie) {
        if (GDBusConnection* bus = sessionBus()) {
            g_dbus_connection_call(bus, kScreenSaverName, kScreenSaverPath, kScreenSaverName, "UnInhibit", g_variant_new("(u)", *cookie),
                nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMilliseconds, nullptr, nullptr, nullptr);
            g_object_unref(bus);
        }
    }
    m_holds.erase(found);
}

} // namespace platform::gtk
