#include "screen/RecordOptions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace screen {

namespace {

std::optional<double> number(const nlohmann::json& options, const char* key)
{
    auto value = options.find(key);
    if (value == options.end() || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<bool> boolean(const nlohmann::json& options, const char* key)
{
    auto value = options.find(key);
    if (value == options.end() || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

// A number as an unsigned 32-bit id: its integer part, wrapped.
std::optional<std::uint32_t> identifier(const nlohmann::json& options, const char* key)
{
    auto value = options.find(key);
    if (value == options.end() || !value->is_number())
        return std::nullopt;
    if (value->is_number_unsigned())
        return static_cast<std::uint32_t>(value->get<std::uint64_t>());
    if (value->is_number_integer())
        return static_cast<std::uint32_t>(value->get<std::int64_t>());
    double number = std::trunc(value->get<double>());
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(number));
}

} // namespace

RecordOptions RecordOptions::read(const nlohmann::json& options)
{
    RecordOptions read;
    if (!options.is_object())
        return read;
    read.window = identifier(options, "window");
    read.display = identifier(options, "display");
    if (auto area = options.find("area"); area != options.end() && area->is_object()) {
        auto x = number(*area, "x"), y = number(*area, "y"), width = number(*area, "width"), height = number(*area, "height");
        if (x && y && width && height && *width > 10 && *height > 10)
            read.area = platform::Rect { *x, *y, *width, *height };
    }
    auto hide = boolean(options, kHideOwnWindows);
    if (!hide)
        hide = boolean(options, kOlderHideOwnWindows);
    read.hideOwnWindows = hide.value_or(true);
    read.cursor = boolean(options, "cursor").value_or(true);
    read.audio = boolean(options, "audio").value_or(false);
    read.microphone = boolean(options, "microphone").value_or(false);
    if (auto fps = number(options, "fps"))
        read.fps = static_cast<int>(std::clamp(std::trunc(*fps), 1.0, 60.0));
    return read;
}

} // namespace screen
