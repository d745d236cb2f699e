#pragma once

#include <string>

namespace platform {
struct Platform;
}

namespace sys {

// Whether the program may read and drive other programs' controls. When it
// may not, it asks once more and then watches for the grant (180 checks a
// second apart), so the caller can answer its own sentence at once.
bool mayUseAccessibility(platform::Platform& platform);

// The sentence when it may not: where the desktop never allows it, "`what`
// can't work here: " and the desktop's reason; else `needsGrant`.
std::string accessibilityRefusal(platform::Platform& platform, const std::string& what, std::string needsGrant);

} // namespace sys
