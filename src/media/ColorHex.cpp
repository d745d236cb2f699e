#include "media/ColorHex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace media {

std::string colorHex(const std::optional<platform::CalendarColor>& color)
{
    if (!color || !std::isfinite(color->red) || !std::isfinite(color->green) || !std::isfinite(color->blue))
        return "#888888";
    auto channel = [](double value) { return static_cast<int>(std::clamp(value, 0.0, 1.0) * 255); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(color->red), channel(color->green), channel(color->blue));
    return text;
}

} // namespace media
