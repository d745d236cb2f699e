#pragma once

#include <string_view>

namespace core {

// Whether the two are equal, in a time that depends on their lengths only,
// not on where they differ: for comparing a secret with what was given.
bool constantTimeEquals(std::string_view given, std::string_view secret);

} // namespace core
