#pragma once

#include "core/Result.h"

#include <cstddef>
#include <string>

namespace core {

// Fills `bytes` from the kernel's cryptographic random source; whether it could.
bool randomBytes(unsigned char* bytes, size_t count);

// A random (version 4) UUID in lower case, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx",
// from the system's cryptographic random source.
Result<std::string> makeUUID();

} // namespace core
