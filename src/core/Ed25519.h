#pragma once

#include <string_view>

namespace core {

// Whether `signature` (64 bytes) is the pure Ed25519 signature of exactly
// `message` under `publicKey` (32 raw bytes). Any malformed input is false.
bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

} // namespace core
