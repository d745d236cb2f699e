#include "platform/gtk/GtkScreens.h"

#include <gtk/gtk.h>

#include <cmath>

namespace platform::gtk {

namespace {

GdkMonitor* primaryMonitor(GdkDisplay* display)
{
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

// The bottom-left corner of the primary monitor in GDK's coordinates.
struct Origin {
    int x = 0, bottom = 0;
};

Origin frameOrigin()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? primaryMonitor(display) : nullptr;
    if (!monitor)
        return {};
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    return { geometry.x, geometry.y + geometry.height };
}

Rect frameOf(const GdkRectangle& rectangle)
{
    return GtkScreens::toFrame({ rectangle.x, rectangle.y, rectangle.width, rectangle.height });
}

} // namespace

std::vector<Screen> GtkScreens::screens()
{
    std::vector<Screen> result;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return result;
    GdkMonitor* primary = primaryMonitor(display);
    int count = gdk_display_get_n_monitors(display);
    for (int index = -1; index < count; ++index) {
        GdkMonitor* monitor = index < 0 ? primary : gdk_display_get_monitor(display, index);
        if (!monitor || (index >= 0 && monitor == primary))
            continue;
        GdkRectangle geometry, workArea;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &workArea);
        result.push_back({ frameOf(geometry), frameOf(workArea), double(gdk_monitor_get_scale_factor(monitor)) });
    }
    return result;
}

Rect GtkScreens::toFrame(const GdkFrame& gdk)
{
    auto origin = frameOrigin();
    return { double(gdk.x - origin.x), double(origin.bottom - gdk.y - gdk.height), double(gdk.width), double(gdk.height) };
}

GdkFrame GtkScreens::toGdk(const Rect& frame)
{
    auto origin = frameOrigin();
    int width = static_cast<int>(std::lround(frame.width)), height = static_cast<int>(std::lround(frame.height));
    int x = static_cast<int>(std::lround(frame.x)) + origin.x;
    int y = origin.bottom - static_cast<int>(std::lround(frame.y)) - height;
    return { x, y, width, height };
}

Point GtkScreens::toFramePoint(int x, int y)
{
    auto origin = frameOrigin();
    return { double(x - origin.x), double(origin.bottom - y) };
}

} // namespace platform::gtk
