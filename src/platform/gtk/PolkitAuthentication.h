#pragma once

#include "platform/LocalAuthentication.h"

#include <string>

namespace platform::gtk {

// Confirms the person through polkit: an authorization check of the
// program's own action, whose policy asks for the person's own password
// every time (auth_self). The desktop's polkit agent shows the prompt, with
// the action's own message: an unprivileged program may not pass a text of
// its own. Without polkit, without the action or without an agent to ask,
// the answer is false.
class PolkitAuthentication final : public LocalAuthentication {
public:
    explicit PolkitAuthentication(std::string actionId);

    void confirmOwner(const std::string& reason, std::function<void(bool confirmed)> completion) override;

    const std::string& actionId() const { return m_actionId; }

private:
    std::string m_actionId;
};

} // namespace platform::gtk
