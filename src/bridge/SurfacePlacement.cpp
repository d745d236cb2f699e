#include "bridge/SurfacePlacement.h"

#include "host/WindowUtilities.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace bridge {

namespace {

constexpr double kDefaultWidth = 360, kDefaultHeight = 240;
constexpr double kMinimumWidth = 120, kMinimumHeight = 80;
// How far below the pointer a window placed at the mouse hangs.
constexpr double kBelowPointer = 8;

std::optional<double> edge(const nlohmann::json& position, const char* key, double reference)
{
    auto it = position.find(key);
    if (it == position.end())
        return std::nullopt;
    return host::parseSizeValue(*it, reference);
}

} // namespace

SurfaceSize surfaceContentSize(const nlohmann::json& options, const platform::Rect& visibleFrame)
{
    const auto& v = visibleFrame;
    double width = host::sizeArgument(options, "width", kDefaultWidth, v.width);
    double height = host::sizeArgument(options, "height", kDefaultHeight, v.height);
    return { std::min(v.width, std::max(kMinimumWidth, width)), std::min(v.height, std::max(kMinimumHeight, height)) };
}

platform::Rect surfaceFrame(const nlohmann::json& position, SurfaceSize size, const platform::Rect& visibleFrame,
    const platform::Point& pointer)
{
    const auto& v = visibleFrame;
    double w = size.width, h = size.height;
    double right = v.x + v.width, top = v.y + v.height;
    double x = v.x + v.width / 2 - w / 2, y = v.y + v.height / 2 - h / 2;
    if (position.is_string() && position.get<std::string>() == "mouse") {
        x = pointer.x - w / 2;
        y = pointer.y - h - kBelowPointer;
    } else if (position.is_object()) {
        if (auto left = edge(position, "left", v.width))
            x = v.x + *left;
        else if (auto fromRight = edge(position, "right", v.width))
            x = right - *fromRight - w;
        if (auto fromTop = edge(position, "top", v.height))
            y = top - *fromTop - h;
        else if (auto bottom = edge(position, "bottom", v.height))
            y = v.y + *bottom;
    }
    x = std::min(right - w, std::max(x, v.x));
    y = std::min(top - h, std::max(y, v.y));
    return { x, y, w, h };
}

} // namespace bridge
