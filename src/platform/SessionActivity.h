#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// What the desktop tells of the person and the computer: how long since the
// last input, when the computer goes to sleep and wakes again, and when the
// screen locks and unlocks.
class SessionActivity {
public:
    using Token = std::uint64_t;
    enum class Power { WillSleep, DidWake };
    enum class ScreenLock { Locked, Unlocked };

    virtual ~SessionActivity() = default;

    // Seconds since the last input event of any kind; none when the desktop
    // cannot tell.
    virtual std::optional<double> secondsSinceLastInput() = 0;
    // The observer hears, on the main loop, each sleep and wake until it is
    // removed; nothing when the desktop does not tell them.
    virtual Token addSleepObserver(std::function<void(Power)> observer) = 0;
    virtual void removeSleepObserver(Token token) = 0;
    // The observer hears, on the main loop, each change of the screen lock
    // until it is removed; nothing when the desktop does not tell it.
    virtual Token addLockObserver(std::function<void(ScreenLock)> observer) = 0;
    virtual void removeLockObserver(Token token) = 0;
};

} // namespace platform
