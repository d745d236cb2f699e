#include "platform/gtk/LogindPowerAssertions.h"

#include "core/Log.h"
#include "platform/gtk/SystemBus.h"

#include <gio/gunixfdlist.h>

#include <unistd.h>

namespace platform::gtk {

namespace {

constexpr int kCallTimeoutMilliseconds = 3000;
constexpr const char* kSessionManagerName = "org.gnome.SessionManager";
constexpr const char* kSessionManagerPath = "/org/gnome/SessionManager";
constexpr const char* kScreenSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kScreenSaverPath = "/org/freedesktop/ScreenSaver";
// The session manager's inhibit flags: no suspend, and the session never counts as idle.
constexpr guint32 kInhibitSuspend = 4;
constexpr guint32 kInhibitIdle = 8;

using Holds = LogindPowerAssertions::Holds;

enum class Service { Logind, SessionManager, ScreenSaver };

// One call on its way, for one hold.
struct Pending {
    std::weak_ptr<Holds> holds;
    std::uint32_t assertion = 0;
    Service service = Service::Logind;
};

const char* serviceWords(Service service)
{
    switch (service) {
    case Service::Logind:
        return "logind";
    case Service::SessionManager:
        return "the session manager";
    case Service::ScreenSaver:
        break;
    }
    return "the screen saver";
}

void logRefusal(Service service, const GErrorPtr& error)
{
    // A desktop without that service: nothing to hold there.
    if (error.matches(G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) || error.matches(G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        return;
    core::logLine(std::string("ZelkAI: ") + serviceWords(service) + " did not hold the computer awake: " + error.message("no answer"));
}

void uninhibit(GDBusConnection* bus, Service service, std::uint32_t cookie)
{
    bool session = service == Service::SessionManager;
    g_dbus_connection_call(bus, session ? kSessionManagerName : kScreenSaverName, session ? kSessionManagerPath : kScreenSaverPath,
        session ? kSessionManagerName : kScreenSaverName, session ? "Uninhibit" : "UnInhibit", g_variant_new("(u)", cookie), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMilliseconds, nullptr, nullptr, nullptr);
}

void logindReplied(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GUnixFDList* descriptors = nullptr;
    GErrorPtr error;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &descriptors, result, error.out());
    int descriptor = -1;
    if (reply) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        if (descriptors)
            descriptor = g_unix_fd_list_get(descriptors, index, nullptr);
    } else {
        logRefusal(Service::Logind, error);
    }
    if (descriptors)
        g_object_unref(descriptors);
    if (descriptor < 0)
        return;
    auto holds = pending->holds.lock();
    auto found = holds ? holds->find(pending->assertion) : Holds::iterator {};
    if (!holds || found == holds->end()) {
        ::close(descriptor);
        return;
    }
    found->second.descriptor = descriptor;
}

void cookieReplied(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    auto* bus = G_DBUS_CONNECTION(source);
    GErrorPtr error;
    GVariant* reply = g_dbus_connection_call_finish(bus, result, error.out());
    if (!reply) {
        logRefusal(pending->service, error);
        return;
    }
    guint32 cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    auto holds = pending->holds.lock();
    auto found = holds ? holds->find(pending->assertion) : Holds::iterator {};
    if (!holds || found == holds->end()) {
        uninhibit(bus, pending->service, cookie);
        return;
    }
    auto& hold = found->second;
    (pending->service == Service::SessionManager ? hold.sessionCookie : hold.screenSaverCookie) = cookie;
}

} // namespace

LogindPowerAssertions::LogindPowerAssertions(std::string who)
    : m_who(std::move(who))
{
}

LogindPowerAssertions::~LogindPowerAssertions()
{
    for (auto& [assertion, hold] : *m_holds)
        if (hold.descriptor >= 0)
            ::close(hold.descriptor);
}

std::optional<std::uint32_t> LogindPowerAssertions::hold(const std::string& name, Screen screen)
{
    if (!m_systemBus)
        m_systemBus = openSystemBus();
    if (!m_systemBus)
        return std::nullopt;
    auto assertion = ++m_last;
    (*m_holds)[assertion] = {};
    auto pending = [&](Service service) { return new Pending { m_holds, assertion, service }; };

    g_dbus_connection_call_with_unix_fd_list(m_systemBus.get(), kLogindName, kLogindPath, kLogindManager, "Inhibit",
        g_variant_new("(ssss)", "idle:sleep", m_who.c_str(), name.c_str(), "block"), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMilliseconds, nullptr, nullptr, logindReplied, pending(Service::Logind));

    if (!m_sessionBus)
        m_sessionBus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!m_sessionBus)
        return assertion;
    guint32 flags = kInhibitSuspend | (screen == Screen::On ? kInhibitIdle : 0);
    g_dbus_connection_call(m_sessionBus.get(), kSessionManagerName, kSessionManagerPath, kSessionManagerName, "Inhibit",
        g_variant_new("(susu)", m_who.c_str(), 0u, name.c_str(), flags), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kCallTimeoutMilliseconds, nullptr, cookieReplied, pending(Service::SessionManager));
    if (screen == Screen::On)
        g_dbus_connection_call(m_sessionBus.get(), kScreenSaverName, kScreenSaverPath, kScreenSaverName, "Inhibit",
            g_variant_new("(ss)", m_who.c_str(), name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
            kCallTimeoutMilliseconds, nullptr, cookieReplied, pending(Service::ScreenSaver));
    return assertion;
}

std::optional<std::uint32_t> LogindPowerAssertions::holdIdleSleep(const std::string& name)
{
    return hold(name, Screen::MaySleep);
}

std::optional<std::uint32_t> LogindPowerAssertions::holdDisplaySleep(const std::string& name)
{
    return hold(name, Screen::On);
}

void LogindPowerAssertions::release(std::uint32_t assertion)
{
    auto found = m_holds->find(assertion);
    if (found == m_holds->end())
        return;
    Hold hold = found->second;
    m_holds->erase(found);
    if (hold.descriptor >= 0)
        ::close(hold.descriptor);
    if (m_sessionBus) {
        if (hold.sessionCookie)
            uninhibit(m_sessionBus.get(), Service::SessionManager, *hold.sessionCookie);
        if (hold.screenSaverCookie)
            uninhibit(m_sessionBus.get(), Service::ScreenSaver, *hold.screenSaverCookie);
    }
}

} // namespace platform::gtk
