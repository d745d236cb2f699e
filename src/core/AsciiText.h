#pragma once

#include <string>
#include <string_view>

namespace core {

// The text with A–Z made a–z; every other byte, UTF-8 included, as it was.
// For names that compare without case: schemes, hosts, header names, ids.
std::string asciiLowered(std::string_view text);

} // namespace core
