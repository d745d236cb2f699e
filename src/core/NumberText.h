#pragma once

#include <optional>
#include <string>

namespace core {

// The number the whole text spells as the C library reads it in the C locale
// ("90", "1.5", "1e2", "nan"); none when the text is empty or anything, white
// space included, is left around the number.
std::optional<double> parseDouble(const std::string& text);

} // namespace core
