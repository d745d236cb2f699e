#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace recognition {

// An image at its own size as one byte of grey per pixel, transparent parts
// laid on white: what the text and code readers scan.
struct GreyBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // rows top to bottom, `width` bytes each

    // Decodes image file data (PNG, JPEG, …); none when it is not an image.
    // Safe on any thread.
    static std::optional<GreyBitmap> fromImageData(std::string_view data);
};

} // namespace recognition
