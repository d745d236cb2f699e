#pragma once

#include <string>
#include <string_view>

namespace core {

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits, as
// `sha256sum` and `shasum -a 256` print it.
std::string sha256Hex(std::string_view bytes);
// The 32 bytes of the SHA-256 digest.
std::string sha256Digest(std::string_view bytes);
// The 64 bytes of the SHA-512 digest.
std::string sha512Digest(std::string_view bytes);

} // namespace core
