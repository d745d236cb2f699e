#pragma once

#include "platform/Screen.h"

#include <vector>

namespace platform::gtk {

// A rectangle in GDK's coordinates: origin at the top-left of the whole
// screen, y down, whole pixels.
struct GdkFrame {
    int x = 0, y = 0, width = 0, height = 0;
};

// The monitors, and the one conversion between GDK's coordinates and those of
// window frames (origin at the bottom-left of the primary monitor, y up).
class GtkScreens {
public:
    // The primary monitor first; each with its work area as visible frame.
    static std::vector<Screen> screens();

    static Rect toFrame(const GdkFrame& gdk);
    static GdkFrame toGdk(const Rect& frame);
    static Point toFramePoint(int x, int y);
};

} // namespace platform::gtk
