#include "platform/gtk/LogindPowerAssertions.h"

#include "platform/gtk/SystemBus.h"

#include <gio/gunixfdlist.h>

#include <unistd.h>

namespace platform::gtk {

namespace {

constexpr int kCallTimeoutMilliseconds = 3000;

} // namespace

LogindPowerAssertions::LogindPowerAssertions(std::string who)
    : m_who(std::move(who))
{
}

LogindPowerAssertions::~LogindPowerAssertions()
{
    for (auto& [assertion, descriptor] : m_descriptors)
        close(descriptor);
}

std::optional<std::uint32_t> LogindPowerAssertions::holdIdleSleep(const std::string& name)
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
    m_descriptors[++m_last] = descriptor;
    return m_last;
}

void LogindPowerAssertions::release(std::uint32_t assertion)
{
    auto found = m_descriptors.find(assertion);
    if (found == m_descriptors.end())
        return;
    close(found->second);
    m_descriptors.erase(found);
}

} // namespace platform::gtk
