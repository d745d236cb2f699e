#pragma once

#include "host/PreviewState.h"
#include "platform/Screen.h"
#include "registry/WindowStyle.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Where a newly placed app window goes, from its manifest ("width", "height",
// "position", "cornerRadius"), the screen under a point and the person's
// corner preference ("window_position").
struct InitialPlacement {
    platform::Rect frame;
    double cornerRadius = 0;
    PreviewSide previewSide;
};

struct PlacementRequest {
    registry::WindowStyle style = registry::WindowStyle::Window;
    // The app object has content of its own: the default height is 449, else 400.
    bool hasContent = true;
    platform::Point point;
    std::string windowPosition; // "top_right", "top_left", "bottom_right" or "bottom_left"
};

// `manifest` is the manifest object (anything else counts as an empty one);
// `screens` must not be empty.
InitialPlacement initialPlacement(const nlohmann::json& manifest, const PlacementRequest& request,
    const std::vector<platform::Screen>& screens);

// The side of `frame` with room for the preview panel within `visibleFrame`.
PreviewSide previewSideFor(const platform::Rect& frame, const platform::Rect& visibleFrame);

// The first screen whose frame holds the point, else the first screen (the
// main one); null without screens.
const platform::Screen* screenContaining(const platform::Point& point, const std::vector<platform::Screen>& screens);
// The screen holding the middle of `frame`, else the main one; none without screens.
std::optional<platform::Screen> screenForFrame(const platform::Rect& frame, const std::vector<platform::Screen>& screens);

bool rectsIntersect(const platform::Rect& a, const platform::Rect& b);

// A rectangle's text form "{{x, y}, {width, height}}" and back; reading takes
// the first four numbers of the text, missing ones as 0.
std::string rectString(const platform::Rect& rect);
platform::Rect rectFromString(std::string_view text);

} // namespace host
