#pragma once

#include "screen/CairoSurface.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace screen {

// An opaque colour, each part 0 to 1.
struct Colour {
    double red = 0, green = 0, blue = 0;
    bool operator==(const Colour&) const = default;
};

// "#rrggbb": "#" signs at either end are dropped; exactly six characters
// must remain, read as a base-16 integer with an optional sign.
std::optional<Colour> hexColor(std::string_view text);

// What fills an export canvas of `width` × `height` pixels behind the
// picture (an RGB24 image), from the options' `background`: a colour, the
// picture at `picture` scaled to cover the canvas and centred, blurred by
// the object's `blur`, or the object's gradient; black for anything else.
// The picture is the caller's resolved file, never a path from the options.
Surface exportBackground(const nlohmann::json& options, int width, int height, const std::optional<std::filesystem::path>& picture);

} // namespace screen
