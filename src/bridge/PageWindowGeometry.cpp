#include "bridge/PageWindowGeometry.h"

#include "host/WindowPlacement.h"
#include "host/WindowUtilities.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace bridge {

namespace {

double top(const platform::Rect& rect) { return rect.y + rect.height; }
double right(const platform::Rect& rect) { return rect.x + rect.width; }

} // namespace

platform::Rect resizedFrame(const platform::Rect& frame, std::optional<double> width, std::optional<double> height,
    MinimumSize minimum)
{
    double w = std::min(std::max(width.value_or(frame.width), minimum.width), kLargestPageWindowSide);
    double h = std::min(std::max(height.value_or(frame.height), minimum.height), kLargestPageWindowSide);
    return { frame.x, top(frame) - h, w, h };
}

Placement placedFrame(const nlohmann::json& arguments, const platform::Rect& frame, const platform::Rect& visibleFrame,
    MinimumSize minimum)
{
    const auto& v = visibleFrame;
    double w0 = host::sizeArgument(arguments, "width", frame.width, v.width);
    double h0 = host::sizeArgument(arguments, "height", frame.height, v.height);
    double x0 = host::sizeArgument(arguments, "x", frame.x - v.x, v.width);
    double y0 = host::sizeArgument(arguments, "y", top(v) - top(frame), v.height);

    double w = std::min(std::max(w0, minimum.width), v.width);
    double h = std::min(std::max(h0, minimum.height), v.height);
    double left = std::max(v.x, std::min(v.x + x0, right(v) - w));
    double newTop = std::min(std::max(top(v) - y0, v.y + h), top(v));
    platform::Rect placed { left, newTop - h, w, h };
    return { placed, host::previewSideFor(placed, v) };
}

nlohmann::json screenRecord(const platform::Rect& screenFrame, const platform::Rect& visibleFrame, const platform::Rect& frame)
{
    return {
        { "width", visibleFrame.width },
        { "height", visibleFrame.height },
        { "menuBar", top(screenFrame) - top(visibleFrame) },
        { "window",
            {
                { "x", frame.x - visibleFrame.x },
                { "y", top(visibleFrame) - top(frame) },
                { "width", frame.width },
                { "height", frame.height },
            } },
    };
}

} // namespace bridge
