#include "platform/gtk/DesktopSessionActivity.h"

#include "platform/gtk/SystemBus.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/extensions/scrnsaver.h>

namespace platform::gtk {

DesktopSessionActivity::DesktopSessionActivity() = default;

DesktopSessionActivity::~DesktopSessionActivity()
{
    if (m_subscription)
        g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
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
