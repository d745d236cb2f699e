#pragma once

#include "host/PreviewState.h"
#include "platform/Window.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace bridge {

// Where the page window actions put an app window. Frames are in screen
// coordinates (origin bottom left); what pages give and get is measured from
// the top left of the visible area or of the window.

struct MinimumSize {
    double width = 0, height = 0;
};

// The largest width and height a page may ask for.
constexpr double kLargestPageWindowSide = 1600;

// The frame for a new size (none keeps the current one), each side between
// the minimum and the largest; the left and top edges stay.
platform::Rect resizedFrame(const platform::Rect& frame, std::optional<double> width, std::optional<double> height,
    MinimumSize minimum);

struct Placement {
    platform::Rect frame;
    host::PreviewSide previewSide = host::PreviewSide::Right;
};

// The frame for `place`'s size values x, y, width and height in `arguments`
// (each a number or a text such as "50%" or "10px"; one that cannot be read
// keeps the current value), kept within the visible frame, and the side of it
// where the preview goes.
Placement placedFrame(const nlohmann::json& arguments, const platform::Rect& frame, const platform::Rect& visibleFrame,
    MinimumSize minimum);

// What `screen` tells a page: the visible area's size, the height of the top
// panel above it, and the window frame measured from its top left.
nlohmann::json screenRecord(const platform::Rect& screenFrame, const platform::Rect& visibleFrame, const platform::Rect& frame);

} // namespace bridge
