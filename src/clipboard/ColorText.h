#pragma once

#include "registry/Color.h"

#include <optional>
#include <string>

namespace clipboard {

// A colour a short text names, and the label it shows with.
struct TextColor {
    registry::Color color;
    std::string label;
};

// Hexadecimal (#RGB, #RRGGBB, #RRGGBBAA, "#" optional) or rgb()/rgba(), in a
// trimmed text of at most 30 characters.
std::optional<TextColor> colorFromText(const std::string& text);
// Hexadecimal only; labelled "#" and the digits in upper case.
std::optional<TextColor> colorFromHexText(const std::string& text);
// The first rgb()/rgba() in the text, components as written over 255 (not
// clamped), alpha 1 whatever the fourth value; labelled with the text.
std::optional<TextColor> colorFromRGBText(const std::string& text);

} // namespace clipboard
