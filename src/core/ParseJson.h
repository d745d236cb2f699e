#pragma once

#include "core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string_view>

namespace core {

// How deep arrays and objects may nest in text the program reads: far past
// what people write, far short of what exhausts a stack walking the value.
inline constexpr size_t kJsonDepthLimit = 256;

// Parses JSON text; text nested deeper than `maxDepth` is refused unread.
Result<nlohmann::json> parseJson(std::string_view text, size_t maxDepth = kJsonDepthLimit);
// The same, keeping the order of object keys.
Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text, size_t maxDepth = kJsonDepthLimit);

} // namespace core
