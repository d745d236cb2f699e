#pragma once

#include <functional>
#include <memory>

namespace core {
class EventLoop;
}

namespace builder {
struct AgentKitStep;
}

namespace mainwindow {

// What a credits set-up needs: the agent kit and the maker's account session.
// Answers come on the main loop. Main thread.
class CreditsSetup {
public:
    virtual ~CreditsSetup() = default;

    virtual bool kitInstalled() const = 0;
    virtual bool hasSession() const = 0;
    // Installs the kit, each step handed to `progress` in order; the last is
    // the ready or failed step.
    virtual void install(std::function<void(const builder::AgentKitStep&)> progress) = 0;
    // Asks for the account session, making one when none is stored; answers
    // whether there is one.
    virtual void requestSession(std::function<void(bool)> answer) = 0;
};

// The real agent kit. No account service exists yet: no session is stored,
// and asking for one answers none on the next turn of the loop.
std::unique_ptr<CreditsSetup> agentKitCreditsSetup(core::EventLoop& loop);

} // namespace mainwindow
