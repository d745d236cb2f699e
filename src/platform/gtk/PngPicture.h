#pragma once

#include <optional>
#include <string>

namespace platform::gtk {

bool isPNG(const std::string& bytes);
// Picture bytes of any type the image loader reads, written out as PNG.
std::optional<std::string> pngOf(const std::string& bytes);

} // namespace platform::gtk
