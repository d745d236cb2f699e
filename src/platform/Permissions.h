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

// The desktop's permissions of the program, by access kind.
class Permissions {
public:
    virtual ~Permissions() = default;
    // A kind the desktop does not gate is allowed.
    virtual PermissionState status(const std::string& kind) const = 0;
    // Shows the desktop's prompt for the kind and answers with the person's
    // choice on the main loop; a kind without a prompt answers true.
    virtual void request(const std::string& kind, std::function<void(bool granted)> answer) = 0;
};

} // namespace platform
