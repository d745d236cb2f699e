#pragma once

#include "platform/gtk/GeoclueModule.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// The desktop's location service on the system bus: one client of its own,
// named by the program's desktop entry, at street accuracy. The client is
// started for a request and stopped again at the update that answers it, so
// every request asks the service afresh. GeoClue's agent may refuse the
// program: its sentence is the failure, and the observer hears it. A request
// that has no update within its time limit fails, and the client is stopped,
// so the next one asks again.
class GeoclueLocationBackend final : public GeoclueBackend {
public:
    GeoclueLocationBackend(core::EventLoop& loop, std::string desktopId, std::chrono::milliseconds timeLimit, GeoclueModule::OpenBus openBus);
    ~GeoclueLocationBackend() override;

    void requestLocation() override;
    // Starts the client and stops it again once the agent has answered; no
    // time limit (the agent may be asking the person).
    void askAgent(std::function<void(AgentAnswer)> answer) override;
    // Hears every start the agent allowed or refused.
    void setAgentObserver(std::function<void(AgentAnswer)> observer) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace platform::gtk
