#pragma once

#include "platform/Window.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace screen {

// Where the pointer was, in pixels of the video from its top left, `t`
// seconds after the recording began.
struct TrackSample {
    double t = 0, x = 0, y = 0;
    bool operator==(const TrackSample&) const = default;
};

// A mouse-down: "left" or "right".
struct Click {
    double t = 0, x = 0, y = 0;
    std::string button;
    bool operator==(const Click&) const = default;
};

nlohmann::json trackJSON(const std::vector<TrackSample>& track);
nlohmann::json clicksJSON(const std::vector<Click>& clicks);

// The pointer (in the coordinates of window frames) in pixels of a video
// that shows `origin` (global coordinates: from the first screen's top left,
// y down, points) at `scale`; none when it lies more than a point outside
// `origin`. Not rounded.
std::optional<platform::Point> videoPosition(platform::Point pointer, double firstScreenHeight, const platform::Rect& origin,
    double scale);

// A pointer that sweeps right in 9 s, rests 3 s and swings up and down,
// sampled every `step` seconds from `from` through `through`, times rounded
// to the millisecond.
std::vector<TrackSample> madeUpCursorTrack(double from, double through, double step);
// Left clicks on that path every `step` seconds from `from`, before `before`.
std::vector<Click> madeUpClicks(double from, double before, double step);

} // namespace screen
