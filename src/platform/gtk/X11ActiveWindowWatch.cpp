#include "platform/gtk/X11ActiveWindowWatch.h"

#include "platform/gtk/DesktopSession.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace platform::gtk {

X11ActiveWindowWatch::~X11ActiveWindowWatch()
{
    if (m_pending)
        g_source_remove(m_pending);
    if (m_watching)
        if (GdkWindow* root = gdk_get_default_root_window())
            gdk_window_remove_filter(root, &X11ActiveWindowWatch::filter, this);
}

ActiveWindowWatch::Token X11ActiveWindowWatch::addObserver(std::function<void()> observer)
{
    if (!m_watching) {
        GdkDisplay* display = gdk_display_get_default();
        // XWayland tells only of its own clients: rather nothing than half.
        if (display && GDK_IS_X11_DISPLAY(display) && !DesktopSession::isWayland()) {
            m_watching = true;
            m_activeAtom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
            GdkWindow* root = gdk_get_default_root_window();
            gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
            gdk_window_add_filter(root, &X11ActiveWindowWatch::filter, this);
        }
    }
    m_observers[++m_lastToken] = std::move(observer);
    return m_lastToken;
}

void X11ActiveWindowWatch::removeObserver(Token token)
{
    m_observers.erase(token);
}

GdkFilterReturn X11ActiveWindowWatch::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) noexcept
{
    auto* self = static_cast<X11ActiveWindowWatch*>(data);
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type == PropertyNotify && event->xproperty.atom == self->m_activeAtom && !self->m_pending)
        self->m_pending = g_idle_add(
            [](gpointer watch) noexcept -> gboolean {
                auto* me = static_cast<X11ActiveWindowWatch*>(watch);
                me->m_pending = 0;
                me->tell();
                return G_SOURCE_REMOVE;
            },
            self);
    return GDK_FILTER_CONTINUE;
}

void X11ActiveWindowWatch::tell()
{
    auto observers = m_observers;
    for (auto& [token, observer] : observers)
        observer();
}

} // namespace platform::gtk
