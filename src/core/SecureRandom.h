#pragma once

#include "core/Result.h"

#include <cstddef>
#include <string>

namespace core {

// `count` bytes from the kernel's random generator (getrandom(2)), fit for
// secrets; an error when the kernel gives none, never weaker bytes.
Result<std::string> secureRandomBytes(size_t count);

} // namespace core
