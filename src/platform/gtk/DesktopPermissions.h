#pragma once

#include "platform/Permissions.h"

namespace platform::gtk {

// The Linux desktop gates none of these kinds for a native program, and
// Accessibility is the X server's: every kind is allowed and a request
// answers true at once, without a prompt.
class DesktopPermissions final : public Permissions {
public:
    PermissionState status(const std::string&) const override { return PermissionState::Allowed; }
    void request(const std::string&, std::function<void(bool)> answer) override { answer(true); }
};

} // namespace platform::gtk
