#pragma once

#include <functional>
#include <string>

namespace platform {

// Asks the person at the computer to prove they are its owner, the way the
// desktop does (their own password).
class LocalAuthentication {
public:
    virtual ~LocalAuthentication() = default;

    // The answer comes on the main loop, never during the call: true when
    // the person confirmed; false when they cancelled, failed, or nothing
    // could ask them. `reason` says why, where the desktop can show it.
    virtual void confirmOwner(const std::string& reason, std::function<void(bool confirmed)> completion) = 0;
};

} // namespace platform
