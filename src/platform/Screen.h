#pragma once

#include "platform/Window.h"

namespace platform {

// One monitor, in the coordinates of window frames (origin at the bottom-left
// of the primary monitor, y up).
struct Screen {
    Rect frame;
    // The frame without the panels and docks the desktop keeps on it (its work area).
    Rect visibleFrame;
    // Pixels per point.
    double backingScaleFactor = 1;
    bool operator==(const Screen&) const = default;
};

} // namespace platform
