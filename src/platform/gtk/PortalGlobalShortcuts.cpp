#include "platform/gtk/PortalGlobalShortcuts.h"

#include "core/Log.h"
#include "platform/gtk/DesktopSession.h"
#include "platform/gtk/PortalRequest.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <utility>

namespace platform::gtk {

namespace {

constexpr const char* kGlobalShortcuts = "org.freedesktop.portal.GlobalShortcuts";

} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts()
    : m_cancellable(g_cancellable_new())
    , m_request(std::make_unique<PortalRequest>([this](std::uint32_t code, GVariant* results) { responded(code, results); },
          [this](const GError* error) { callFailed(error); }))
{
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
    m_request->stop();
    if (m_bus && m_activatedSubscription)
        g_dbus_connection_signal_unsubscribe(m_bus, m_activatedSubscription);
    if (m_bus && !m_session.empty())
        g_dbus_connection_call(m_bus, portal::kName, m_session.c_str(), portal::kSession, "Close", nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    if (m_bus)
        g_object_unref(m_bus);
}

std::string PortalGlobalShortcuts::triggerText(std::uint32_t keysym, ModifierFlags modifiers)
{
    const char* name = gdk_keyval_name(keysym);
    if (!name || !*name)
        return {};
    std::string text;
    if (modifiers.contains(Modifier::Control))
        text += "CTRL+";
    if (modifiers.contains(Modifier::Alt))
        text += "ALT+";
    if (modifiers.contains(Modifier::Shift))
        text += "SHIFT+";
    return text + name;
}

GlobalShortcuts::Availability PortalGlobalShortcuts::availability()
{
    start();
    return m_availability;
}

void PortalGlobalShortcuts::start()
{
    if (m_started)
        return;
    m_started = true;
    // An X11 session sees every key itself; the portal would fire them twice.
    if (!DesktopSession::isWayland()) {
        m_availability = Availability::Missing;
        return;
    }
    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!m_bus) {
        core::logLine(std::string("Shortcuts: no session bus: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        m_availability = Availability::Missing;
        return;
    }
    // Only the portal's own signals count; it sends them to this connection alone.
    m_activatedSubscription = g_dbus_connection_signal_subscribe(m_bus, portal::kName, kGlobalShortcuts, "Activated", portal::kPath,
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &PortalGlobalShortcuts::activated, this, nullptr);
    // The portal has the interface only where a backend of the desktop implements it.
    g_dbus_connection_call(m_bus, portal::kName, portal::kPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kGlobalShortcuts, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            if (error) {
                core::logLine(std::string("Shortcuts: the desktop portal has no GlobalShortcuts: ") + error->message);
                g_error_free(error);
            }
            if (reply)
                g_variant_unref(reply);
            static_cast<PortalGlobalShortcuts*>(data)->versionRead(reply != nullptr);
        },
        this);
}

void PortalGlobalShortcuts::versionRead(bool offered)
{
    m_availability = offered ? Availability::Offered : Availability::Missing;
    if (offered && m_bindAsked)
        createSession();
    if (auto known = onAvailabilityKnown)
        known();
}

void PortalGlobalShortcuts::bind(std::vector<Shortcut> shortcuts)
{
    m_wanted = std::move(shortcuts);
    m_bindAsked = true;
    start();
    if (m_availability != Availability::Offered)
        return;
    if (m_session.empty())
        createSession();
    else
        sendBind();
}

void PortalGlobalShortcuts::createSession()
{
    if (m_step != Step::None || !m_session.empty())
        return;
    auto token = portal::nextToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(portal::nextToken().c_str()));
    request(Step::CreateSession, "CreateSession", g_variant_new("(a{sv})", &options), token);
}

void PortalGlobalShortcuts::sendBind()
{
    // One request at a time: a change made meanwhile is sent when it has answered.
    if (m_step != Step::None || m_session.empty())
        return;
    if (m_sentOnce && m_sent == m_wanted)
        return;
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& shortcut : m_wanted) {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(shortcut.description.c_str()));
        auto trigger = triggerText(shortcut.keysym, shortcut.modifiers);
        if (!trigger.empty())
            g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
        g_variant_builder_add(&list, "(sa{sv})", shortcut.id.c_str(), &properties);
    }
    auto token = portal::nextToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    m_sent = m_wanted;
    m_sentOnce = true;
    request(Step::Bind, "BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", m_session.c_str(), &list, "", &options), token);
}

void PortalGlobalShortcuts::request(Step step, const char* method, GVariant* parameters, const std::string& token)
{
    m_step = step;
    m_request->send(m_bus, kGlobalShortcuts, method, parameters, token, m_cancellable);
}

void PortalGlobalShortcuts::callFailed(const GError* error)
{
    core::logLine(std::string("Shortcuts: the desktop portal: ") + (error ? error->message : "no answer"));
    m_step = Step::None;
}

void PortalGlobalShortcuts::responded(std::uint32_t code, GVariant* results)
{
    auto step = std::exchange(m_step, Step::None);
    if (code != 0) {
        core::logLine("Shortcuts: the desktop portal refused " + std::string(step == Step::Bind ? "the shortcuts" : "a session"));
        return;
    }
    if (step == Step::CreateSession) {
        // Newer portals name the session with a string, older ones with an object path.
        const char* session = nullptr;
        if (!g_variant_lookup(results, "session_handle", "&s", &session) && !g_variant_lookup(results, "session_handle", "&o", &session)) {
            core::logLine("Shortcuts: the desktop portal named no session");
            return;
        }
        m_session = session;
    }
    sendBind();
}

void PortalGlobalShortcuts::activated(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
    void* data) noexcept
{
    auto* self = static_cast<PortalGlobalShortcuts*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
        return;
    const char* session = nullptr;
    const char* id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (self->m_session.empty() || self->m_session != session)
        return;
    if (auto activated = self->onActivated)
        activated(id);
}

} // namespace platform::gtk
