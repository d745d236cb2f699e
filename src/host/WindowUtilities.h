#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Window;
}

namespace host {

// Small stateless helpers that windows, pages and surfaces share.

// The pointer's place in the window, in whole points from the frame's
// top-left corner, y downwards: {"x", "y"}; zeros without a window.
nlohmann::json mouseLocationInWindow(const platform::Window* window);

// A key combination such as "cmd+shift+k" as the desktop writes it,
// "Ctrl+Shift+K": each modifier once in the order Fn, Ctrl, Alt, Shift (cmd
// and ctrl both being Ctrl), then the key, joined by "+".
std::string keyChordLabel(std::string_view combination);

// A page-given length: a number of points (a boolean counts as 1 or 0), or a
// text that, trimmed of spaces and tabs and lower-cased, is a number followed
// by "%" (that share of `reference`), by "px", or nothing. Anything else gives none.
std::optional<double> parseSizeValue(const nlohmann::json& value, double reference);
// parseSizeValue of `arguments[key]`, or `fallback` when that gives none.
double sizeArgument(const nlohmann::json& arguments, const std::string& key, double fallback, double reference);

struct PixelSize {
    int width = 0, height = 0;
};

// The image (encoded bytes of any format the image loader reads) drawn into a
// canvas of `pixelSize`, else of a square twice `pointSize`, else 64 x 64, as
// "data:image/png;base64,…". None when the image cannot be read or written.
std::optional<std::string> renderImageDataURL(const std::string& imageData, std::optional<double> pointSize,
    std::optional<PixelSize> pixelSize);

struct ImageDataURL {
    std::string url;
    // The source image's own size, not the rendered one.
    int width = 0, height = 0;
};

// The image scaled down (never up) so that its longer side is at most
// `longestSide`, as a PNG data URL with the source's size.
std::optional<ImageDataURL> scaledImageDataURL(const std::string& imageData, double longestSide);

} // namespace host
