#pragma once

#include "platform/EventMonitors.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// Keys the program takes from the whole desktop while it holds them: a
// grabbed chord reaches the program alone, never the window that has the
// keyboard. Main thread only.
class KeyGrabs {
public:
    using Token = std::uint64_t;

    virtual ~KeyGrabs() = default;

    // Takes the key of `keysym` pressed with exactly `modifiers` (Caps Lock
    // and Num Lock either way); `pressed` runs on the main loop for each press.
    // None when the desktop refuses: another program holds the chord, or the
    // desktop lets no program grab keys.
    virtual std::optional<Token> grab(std::uint32_t keysym, ModifierFlags modifiers, std::function<void()> pressed) = 0;
    virtual void release(Token token) = 0;
    // Runs `done` on the main loop once none of `modifiers` is held any more
    // (at once when none is). Keys the person still holds after a second are
    // let go for the desktop, so that keys sent then carry no stale modifier.
    virtual void afterRelease(ModifierFlags modifiers, std::function<void()> done) = 0;
};

} // namespace platform
