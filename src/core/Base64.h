#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// Standard Base64 (RFC 4648) with "=" padding and no line breaks.
std::string encodeBase64(std::string_view bytes);

// Strict decoding: only the standard alphabet, the length a multiple of 4, at
// most two "=" and only at the end. Any other character, white space and line
// breaks included, gives none.
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace core
