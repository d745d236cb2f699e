#include "platform/gtk/X11OtherWindows.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#endif

namespace platform::gtk {

namespace {

#ifdef GDK_WINDOWING_X11
Display* x11Display()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}
#endif

} // namespace

std::uint64_t X11OtherWindows::activeWindow() const
{
#ifdef GDK_WINDOWING_X11
    Display* display = x11Display();
    if (!display)
        return 0;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::uint64_t window = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
            False, XA_WINDOW, &type, &format, &count, &after, &data)
            == Success
        && type == XA_WINDOW && format == 32 && count == 1 && data)
        window = static_cast<std::uint64_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    return window;
#else
    return 0;
#endif
}

void X11OtherWindows::activateWindow(std::uint64_t window)
{
#ifdef GDK_WINDOWING_X11
    Display* display = x11Display();
    if (!display || !window)
        return;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<::Window>(window);
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2, a pager: the person asked for the switch, so focus-stealing
    // prevention lets it through.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
#else
    (void)window;
#endif
}

bool X11OtherWindows::pressPasteKeys()
{
#ifdef GDK_WINDOWING_X11
    Display* display = x11Display();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
        return false;
    KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    KeyCode v = XKeysymToKeycode(display, XK_v);
    if (!control || !v)
        return false;
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, v, True, CurrentTime);
    XTestFakeKeyEvent(display, v, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    return true;
#else
    return false;
#endif
}

} // namespace platform::gtk
