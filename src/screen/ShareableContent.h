#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
struct Platform;
}

namespace screen {

// What can be recorded now: the windows on screen and the displays, in
// global coordinates (points from the first screen's top left, y down).
struct ShareableContent {
    struct Window {
        std::uint64_t id = 0;
        std::string app;
        std::string title;
        platform::Rect frame;
        bool normal = true;
    };
    struct Display {
        // 1 for the main display, then in the desktop's order.
        std::uint32_t id = 0;
        platform::Rect frame;
        double scale = 1;
    };

    std::vector<Window> windows; // front to back
    std::vector<Display> displays; // the main one first
    // The first screen's height, which turns frames into global coordinates and back.
    double firstScreenHeight = 0;

    static constexpr std::uint32_t kMainDisplay = 1;

    static ShareableContent current(platform::Platform& platform);
    // A global rectangle in the coordinates of window frames.
    platform::Rect windowFrameCoordinates(const platform::Rect& global) const;
    const Window* window(std::uint64_t id) const;
};

} // namespace screen
