#pragma once

#include <string_view>

namespace core {

// Whether `signature` (64 bytes) is the pure Ed25519 signature of exactly
// `message` under `publicKey` (32 raw bytes). Any malformed input is false.
// The check is in the "http" module, loaded by the first call: call it on a
// worker, or once a transfer has loaded the module.
bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

} // namespace core
