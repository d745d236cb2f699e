#include "platform/gtk/DesktopSessionActivity.h"

#include "platform/gtk/SystemBus.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/extensions/scrnsaver.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::gtk {

namespace {

// logind's object path of a session: its id with every character that is no
// letter or digit, and a leading digit, written as _ and two hex digits.
std::string sessionPath(const std::string& id)
{
    std::string path = "/org/freedesktop/login1/session/";
    for (size_t i = 0; i < id.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(id[i]);
        bool plain = g_ascii_isalpha(c) || (g_ascii_isdigit(c) && i > 0);
        if (plain) {
            path += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "_%02x", c);
            path += escaped;
        }
    }
    return path;
}

} // namespace

DesktopSessionActivity::DesktopSessionActivity() = default;

DesktopSessionActivity::~DesktopSessionActivity()
{
    if (m_subscription)
        g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
    if (m_screenSaverSubscription)
        g_dbus_connection_signal_unsubscribe(m_sessionBus.get(), m_screenSaverSubscription);
    if (m_logindLockSubscription)
        g_dbus_connection_signal_unsubscribe(m_lockSystemBus.get(), m_logindLockSubscription);
}

std::optional<double> DesktopSessionActivity::secondsSinceLastInput()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return std::nullopt;
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    int eventBase = 0, errorBase = 0;
    if (!XScreenSaverQueryExtension(xdisplay, &eventBase, &errorBase))
        return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<double> seconds;
    if (XScreenSaverQueryInfo(xdisplay, DefaultRootWindow(xdisplay), info))
        seconds = static_cast<double>(info->idle) / 1000.0;
    XFree(info);
    return seconds;
}

SessionActivity::Token DesktopSessionActivity::addSleepObserver(std::function<void(Power)> observer)
{
    if (!m_bus) {
        m_bus = openSystemBus();
        // Only the name's owner may tell: GDBus follows who owns it.
        if (m_bus)
            m_subscription = g_dbus_connection_signal_subscribe(m_bus.get(), kLogindName, kLogindManager, "PrepareForSleep",
                kLogindPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &DesktopSessionActivity::prepareForSleep, this, nullptr);
    }
    m_observers[++m_lastToken] = std::move(observer);
    return m_lastToken;
}

void DesktopSessionActivity::removeSleepObserver(Token token)
{
    m_observers.erase(token);
}

SessionActivity::Token DesktopSessionActivity::addLockObserver(std::function<void(ScreenLock)> observer)
{
    if (!m_sessionBus) {
        m_sessionBus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        // Any path: screen savers tell on /org/freedesktop/ScreenSaver or /ScreenSaver.
        if (m_sessionBus)
            m_screenSaverSubscription = g_dbus_connection_signal_subscribe(m_sessionBus.get(), "org.freedesktop.ScreenSaver",
                "org.freedesktop.ScreenSaver", "ActiveChanged", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                &DesktopSessionActivity::screenSaverChanged, this, nullptr);
        const char* sessionId = std::getenv("XDG_SESSION_ID");
        if (sessionId && *sessionId)
            m_lockSystemBus = openSystemBus();
        if (m_lockSystemBus)
            m_logindLockSubscription = g_dbus_connection_signal_subscribe(m_lockSystemBus.get(), kLogindName,
                "org.freedesktop.login1.Session", nullptr, sessionPath(sessionId).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                &DesktopSessionActivity::sessionLocked, this, nullptr);
    }
    m_lockObservers[++m_lastToken] = std::move(observer);
    return m_lastToken;
}

void DesktopSessionActivity::removeLockObserver(Token token)
{
    m_lockObservers.erase(token);
}

void DesktopSessionActivity::screenSaverChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
    GVariant* parameters, gpointer data) noexcept
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean active = FALSE;
    g_variant_get(parameters, "(b)", &active);
    static_cast<DesktopSessionActivity*>(data)->tellLock(active);
}

void DesktopSessionActivity::sessionLocked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
    GVariant*, gpointer data) noexcept
{
    std::string name = signal ? signal : "";
    if (name == "Lock" || name == "Unlock")
        static_cast<DesktopSessionActivity*>(data)->tellLock(name == "Lock");
}

void DesktopSessionActivity::tellLock(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    auto observers = m_lockObservers;
    for (auto& [token, observer] : observers)
        observer(locked ? ScreenLock::Locked : ScreenLock::Unlocked);
}

void DesktopSessionActivity::prepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
    GVariant* parameters, gpointer data) noexcept
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
        return;
    gboolean sleeping = FALSE;
    g_variant_get(parameters, "(b)", &sleeping);
    auto* self = static_cast<DesktopSessionActivity*>(data);
    auto observers = self->m_observers;
    for (auto& [token, observer] : observers)
        observer(sleeping ? Power::WillSleep : Power::DidWake);
}

} // namespace platform::gtk
