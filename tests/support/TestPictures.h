#pragma once

#include <cstdint>
#include <string>
#include <utility>

typedef struct _cairo_surface cairo_surface_t;

namespace test {

// A picture of one colour (0xRRGGBBAA), encoded in a format gdk-pixbuf writes
// ("png", "jpeg", …); with `alpha` it keeps an alpha channel.
std::string encodedPicture(int width, int height, std::uint32_t rgba, const char* format = "png", bool alpha = false);

// Black lines of text (36px DejaVu Sans) on a transparent 900×220 PNG.
std::string textPicture(const std::string& text);
// The PNG of a cairo image surface.
std::string pngOfSurface(cairo_surface_t* surface);

// The width and height of the picture a "data:image/png;base64," URL holds;
// 0 × 0 when it holds none.
std::pair<int, int> dataURLPictureSize(const std::string& url);

// The picture as a two-colour GIF89a: dark pixels black, the others
// (transparent ones too) white.
std::string gifOfPicture(const std::string& picture);

} // namespace test
