#pragma once

#include <functional>
#include <memory>

namespace core {
class Environment;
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

// Where the main window gets its credits set-up. The program's wiring
// attaches the agent kit's; until something is attached no set-up can start,
// so a window made without that wiring never downloads the kit.
struct CreditsSetupSource {
    explicit CreditsSetupSource(core::Environment&) { }
    static CreditsSetupSource& shared();

    std::function<std::unique_ptr<CreditsSetup>()> make;
};

// The real agent kit, with the account attached to the apps' AI engines;
// without one no session is stored and asking for one answers none on the
// next turn of the loop.
std::unique_ptr<CreditsSetup> agentKitCreditsSetup(core::EventLoop& loop);

} // namespace mainwindow
