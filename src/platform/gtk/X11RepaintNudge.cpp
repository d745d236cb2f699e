#include "platform/gtk/X11RepaintNudge.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shapeconst.h>
#include <gdk/gdkx.h>
#endif

namespace platform::gtk {

X11RepaintNudge::X11RepaintNudge(Display* display, int x, int y)
    : m_display(display)
{
#ifdef GDK_WINDOWING_X11
    if (!display)
        return;
    XVisualInfo alpha {};
    if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &alpha))
        return;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    ::Window root = DefaultRootWindow(display);
    m_colormap = XCreateColormap(display, root, alpha.visual, AllocNone);
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True;
    attributes.colormap = m_colormap;
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    m_window = XCreateWindow(display, root, x, y, 1, 1, 0, 32, InputOutput, alpha.visual,
        CWOverrideRedirect | CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    XserverRegion none = XFixesCreateRegion(display, nullptr, 0);
    XFixesSetWindowShapeRegion(display, m_window, ShapeInput, 0, 0, none);
    XFixesDestroyRegion(display, none);
    XMapRaised(display, m_window);
    XFlush(display);
    if (gdk_x11_display_error_trap_pop(gdkDisplay) != 0) {
        gdk_x11_display_error_trap_push(gdkDisplay);
        if (m_window)
            XDestroyWindow(display, m_window);
        XFreeColormap(display, m_colormap);
        gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
        m_window = 0;
        m_colormap = 0;
    }
#else
    (void)x;
    (void)y;
#endif
}

X11RepaintNudge::~X11RepaintNudge()
{
#ifdef GDK_WINDOWING_X11
    if (!m_window)
        return;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    XDestroyWindow(m_display, m_window);
    XFreeColormap(m_display, m_colormap);
    XFlush(m_display);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
#endif
}

void X11RepaintNudge::nudge()
{
#ifdef GDK_WINDOWING_X11
    if (!m_window)
        return;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    XClearArea(m_display, m_window, 0, 0, 1, 1, False);
    XFlush(m_display);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
#endif
}

} // namespace platform::gtk
