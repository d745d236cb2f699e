#pragma once

#include "platform/Window.h"

#include <nlohmann/json_fwd.hpp>

namespace bridge {

// Where app surfaces go and how large they are. Frames are in screen
// coordinates (origin bottom left); what pages give is measured from the top
// left of the visible area.

struct SurfaceSize {
    double width = 0, height = 0;
};

// The content size `open` gives a new surface from its options "width"
// (default 360, at least 120) and "height" (default 240, at least 80): points
// or size texts against the visible frame, never larger than it.
SurfaceSize surfaceContentSize(const nlohmann::json& options, const platform::Rect& visibleFrame);

// The frame of a window of `size` for a position value: "mouse" hangs it 8
// points below the pointer, centred on it; an object's "left" (before
// "right") and "top" (before "bottom") are size values from those edges of
// the visible frame, a missing axis is centred; anything else centres it.
// The result lies within the visible frame, its right and top edges first.
platform::Rect surfaceFrame(const nlohmann::json& position, SurfaceSize size, const platform::Rect& visibleFrame,
    const platform::Point& pointer);

} // namespace bridge
