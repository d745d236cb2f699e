#include "platform/gtk/PortalRequest.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace platform::gtk {

namespace portal {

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

} // namespace portal

PortalRequest::PortalRequest(Responded responded, Failed failed)
    : m_responded(std::move(responded))
    , m_failed(std::move(failed))
{
}

PortalRequest::~PortalRequest()
{
    stop();
}

void PortalRequest::send(GDBusConnection* bus, const char* interface, const char* method, GVariant* parameters,
    const std::string& token, GCancellable* cancellable)
{
    stop();
    m_bus = G_DBUS_CONNECTION(g_object_ref(bus));
    // Only the portal's own answer counts.
    m_subscription = g_dbus_connection_signal_subscribe(bus, portal::kName, portal::kRequest, "Response",
        portal::requestPath(bus, token).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &PortalRequest::response, this, nullptr);
    g_dbus_connection_call(bus, portal::kName, portal::kPath, interface, method, parameters, G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &PortalRequest::called, this);
}

void PortalRequest::stop()
{
    if (!m_bus)
        return;
    if (m_subscription)
        g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
    m_subscription = 0;
    g_object_unref(m_bus);
    m_bus = nullptr;
}

void PortalRequest::called(GObject* source, GAsyncResult* result, void* data) noexcept
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_error_free(error);
        return;
    }
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    auto* self = static_cast<PortalRequest*>(data);
    self->stop();
    self->m_failed(error);
    g_clear_error(&error);
}

void PortalRequest::response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
    void* data) noexcept
{
    auto* self = static_cast<PortalRequest*>(data);
    std::uint32_t code = 2;
    GVariant* results = nullptr;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        g_variant_get(parameters, "(u@a{sv})", &code, &results);
    self->stop();
    self->m_responded(code, results);
    if (results)
        g_variant_unref(results);
}

} // namespace platform::gtk
