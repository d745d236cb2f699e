#pragma once

#include <functional>
#include <string>

namespace platform {

// What the desktop answers about a permission it holds for the whole
// program (the microphone, the camera, screen recording, …).
enum class PermissionState {
    Allowed,
    Refused,
    NotAsked,
};

// What this computer's devices of a kind say about using them.
enum class DeviceAccess {
    Usable, // some, and the program may open one
    Refused, // some, and none the program may open
    Missing, // none at all
};

// The desktop's permissions of the program, by access kind.
class Permissions {
public:
    virtual ~Permissions() = default;
    // A kind the desktop does not gate is allowed.
    virtual PermissionState status(const std::string& kind) const = 0;
    // Shows the desktop's prompt for the kind and answers with the person's
    // choice on the main loop; a kind without a prompt answers true.
    virtual void request(const std::string& kind, std::function<void(bool granted)> answer) = 0;
    // Looks afresh at this computer's devices of the kind (the camera's video
    // devices) and answers on the main loop, without asking anybody. A kind
    // without devices of its own is usable.
    virtual void checkDevices(const std::string& kind, std::function<void(DeviceAccess)> answer) = 0;
};

} // namespace platform
