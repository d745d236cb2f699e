#pragma once

#include <cstdint>
#include <string>

namespace test {

// A picture of one colour (0xRRGGBBAA), encoded in a format gdk-pixbuf writes
// ("png", "jpeg", …); with `alpha` it keeps an alpha channel.
std::string encodedPicture(int width, int height, std::uint32_t rgba, const char* format = "png", bool alpha = false);

} // namespace test
