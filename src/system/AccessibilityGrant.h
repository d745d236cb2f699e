#pragma once

namespace platform {
struct Platform;
}

namespace sys {

// Whether the program may read and drive other programs' controls. When it
// may not, it asks once more and then watches for the grant (180 checks a
// second apart), so the caller can answer its own sentence at once.
bool mayUseAccessibility(platform::Platform& platform);

} // namespace sys
