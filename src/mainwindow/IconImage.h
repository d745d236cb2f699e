#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mainwindow {

// One icon of the program's icon set as a whole SVG document, drawn in black
// strokes on nothing, for a template image that takes the colour of the text
// around it. Nothing when the set has no icon of that name.
std::optional<std::string> iconImageSVG(std::string_view name);

} // namespace mainwindow
