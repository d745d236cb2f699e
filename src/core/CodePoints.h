#pragma once

#include <cstddef>
#include <string_view>

namespace core {

// UTF-8 text counted in code points, as the accessibility bus counts characters.

// How many code points the text holds.
long codePointCount(std::string_view text);
// The byte at which the code point at `offset` starts; the text's size for
// an offset at or past its end.
std::size_t byteOfCodePoint(std::string_view text, long offset);

} // namespace core
