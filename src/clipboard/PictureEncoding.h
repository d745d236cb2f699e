#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace clipboard {

// A picture as PNG bytes with its size in pixels.
struct PNGPicture {
    std::string png;
    int width = 0;
    int height = 0;
};

// Image file data of any format the desktop reads, written again as PNG;
// none when the data is no image. Safe on any thread.
std::optional<PNGPicture> pngFromImageData(std::string_view data);

// One of the program's own icons (an SVG document) drawn black into `pixels`
// by `pixels` as PNG; none when it can't be drawn.
std::optional<PNGPicture> pngFromSVG(std::string_view svg, int pixels);

} // namespace clipboard
