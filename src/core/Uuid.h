#pragma once

#include "core/Result.h"

#include <string>

namespace core {

// A random (version 4) UUID in lower case, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx",
// from the system's cryptographic random source.
Result<std::string> makeUUID();

} // namespace core
