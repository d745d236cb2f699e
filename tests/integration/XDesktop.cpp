#include "integration/XDesktop.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <set>

namespace test {

XDesktop::XDesktop() : display(XOpenDisplay(nullptr)) { }

XDesktop::~XDesktop()
{
    if (display)
        XCloseDisplay(display);
}

std::vector<unsigned long> XDesktop::cardinals(::Window window, const char* property)
{
    std::vector<unsigned long> values;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024, False, AnyPropertyType, &type, &format,
            &count, &after, &data) == Success && data && format == 32) {
        auto* longs = reinterpret_cast<unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return values;
}

std::string XDesktop::title(::Window window)
{
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
            XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success && data)
        text.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    return text;
}

std::optional<::Window> XDesktop::shown(const std::string& wanted)
{
    for (unsigned long window : cardinals(DefaultRootWindow(display), "_NET_CLIENT_LIST")) {
        XWindowAttributes attributes;
        if (title(window) == wanted && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
            return window;
    }
    return std::nullopt;
}

std::array<int, 4> XDesktop::frame(::Window window)
{
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    auto extents = cardinals(window, "_GTK_FRAME_EXTENTS"); // left, right, top, bottom
    if (extents.size() == 4)
        return { x + int(extents[0]), y + int(extents[2]), attributes.width - int(extents[0] + extents[1]),
            attributes.height - int(extents[2] + extents[3]) };
    return { x, y, attributes.width, attributes.height };
}

std::array<int, 4> XDesktop::workArea()
{
    auto area = cardinals(DefaultRootWindow(display), "_NET_WORKAREA");
    if (area.size() < 4)
        return { 0, 0, DisplayWidth(display, 0), DisplayHeight(display, 0) };
    return { int(area[0]), int(area[1]), int(area[2]), int(area[3]) };
}

size_t XDesktop::colours(::Window window)
{
    auto [x, y, width, height] = frame(window);
    // Only what lies on the screen can be read back.
    int right = std::min(x + width, DisplayWidth(display, 0)), bottom = std::min(y + height, DisplayHeight(display, 0));
    x = std::max(x, 0);
    y = std::max(y, 0);
    width = right - x;
    height = bottom - y;
    if (width <= 0 || height <= 0)
        return 0;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
    std::set<unsigned long> seen;
    if (image) {
        for (int row = 0; row < height; row += 3)
            for (int column = 0; column < width; column += 3)
                seen.insert(XGetPixel(image, column, row));
        XDestroyImage(image);
    }
    return seen.size();
}

void XDesktop::close(::Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace test
