#pragma once

#include <functional>
#include <string>

namespace platform::gtk {

// What the polkit module (libzelkai-polkit.so) does: checks the program's
// own action with the desktop's polkit authority. Main thread.
class PolkitModule {
public:
    static constexpr const char* kName = "polkit";

    // Asks for the action with user interaction; the answer comes on the
    // main loop, never during the call: false when the person cancelled or
    // failed, or nothing could ask them.
    virtual void checkAuthorization(const std::string& actionId, std::function<void(bool confirmed)> completion) = 0;

protected:
    ~PolkitModule() = default;
};

} // namespace platform::gtk
