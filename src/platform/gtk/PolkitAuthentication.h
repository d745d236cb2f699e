#pragma once

#include "platform/LocalAuthentication.h"
#include "platform/gtk/ModuleLoader.h"

#include <string>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// Confirms the person through polkit, whose library the polkit module
// (PolkitModule) links, loaded by the first confirmation: an authorization
// check of the program's own action, whose policy asks for the person's own
// password every time (auth_self). The desktop's polkit agent shows the
// prompt, with the action's own message: an unprivileged program may not
// pass a text of its own. Without polkit, without the action, without an
// agent to ask or without the module, the answer is false.
class PolkitAuthentication final : public LocalAuthentication {
public:
    PolkitAuthentication(core::EventLoop& loop, std::string actionId);

    void confirmOwner(const std::string& reason, std::function<void(bool confirmed)> completion) override;

    const std::string& actionId() const { return m_actionId; }

private:
    core::EventLoop& m_loop;
    std::string m_actionId;
    ModuleLoader m_module;
};

} // namespace platform::gtk
