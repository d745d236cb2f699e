#pragma once

#include "platform/LocationService.h"
#include "platform/gtk/DesktopPermissions.h"
#include "platform/gtk/ModuleLoader.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace core {
class EventLoop;
}

namespace platform::gtk {

class GeoclueBackend;

// The desktop's location service on the system bus, through the location
// module (GeoclueModule), loaded by the first request or question: one
// client of its own, named by the program's desktop entry, at street
// accuracy. The client is started for a request and stopped again at the
// update that answers it, so every request asks the service afresh.
// GeoClue's agent may refuse the program: its sentence is the failure, and
// the observer hears it. A request that has no update within its time limit
// fails, and the client is stopped, so the next one asks again. Without the
// module the service can't be reached.
class GeoclueLocationService final : public LocationService, public DesktopPermissions::LocationAgent, private LocationServiceDelegate {
public:
    static constexpr std::chrono::milliseconds kTimeLimit { 30'000 };
    // The program's desktop entry, zelkai.desktop, by which the agent knows it.
    static constexpr const char* kProgramDesktopId = "zelkai";
    using AgentAnswer = DesktopPermissions::AgentAnswer;

    GeoclueLocationService(core::EventLoop& loop, std::string desktopId, std::chrono::milliseconds timeLimit = kTimeLimit);
    ~GeoclueLocationService() override;

    void requestLocation() override;
    // Starts the client and stops it again once the agent has answered; no
    // time limit (the agent may be asking the person).
    void askAgent(std::function<void(AgentAnswer)> answer) override;
    // Hears every start the agent allowed or refused.
    void setAgentObserver(std::function<void(AgentAnswer)> observer);

private:
    // What the module's client reports goes to this service's delegate.
    void didUpdateLocations(const std::vector<LocationFix>& fixes) override;
    void didFail(const std::string& description) override;
    void withBackend(std::function<void(GeoclueBackend&)> use, std::function<void()> unavailable);

    core::EventLoop& m_loop;
    std::string m_desktopId;
    std::chrono::milliseconds m_timeLimit;
    std::function<void(AgentAnswer)> m_observer;
    std::unique_ptr<GeoclueBackend> m_backend;
    ModuleLoader m_module;
    core::WeakPtrFactory<GeoclueLocationService> m_weakFactory { this };
};

} // namespace platform::gtk
