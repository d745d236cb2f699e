#include "platform/gtk/GeoclueLocationService.h"

#include "core/EventLoop.h"
#include "platform/gtk/GeoclueModule.h"
#include "platform/gtk/SystemBus.h"

namespace platform::gtk {

GeoclueLocationService::GeoclueLocationService(core::EventLoop& loop, std::string desktopId, std::chrono::milliseconds timeLimit)
    : m_loop(loop)
    , m_desktopId(std::move(desktopId))
    , m_timeLimit(timeLimit)
    , m_module(loop, GeoclueModule::kName)
{
}

GeoclueLocationService::~GeoclueLocationService() = default;

void GeoclueLocationService::withBackend(std::function<void(GeoclueBackend&)> use, std::function<void()> unavailable)
{
    // The loader runs nothing once it, a member, is gone.
    m_module.withEntry<GeoclueModule>([this, use = std::move(use), unavailable = std::move(unavailable)](core::Result<GeoclueModule*> module) mutable {
        if (!module.has_value()) {
            m_loop.post([weak = m_weakFactory.makeWeakPtr(), unavailable = std::move(unavailable)] {
                if (weak)
                    unavailable();
            });
            return;
        }
        if (!m_backend) {
            m_backend = module.value()->makeLocationService(m_loop, m_desktopId, m_timeLimit, &openSystemBus);
            m_backend->setDelegate(this);
            m_backend->setAgentObserver([this](AgentAnswer answer) {
                if (m_observer)
                    m_observer(answer);
            });
        }
        use(*m_backend);
    });
}

void GeoclueLocationService::requestLocation()
{
    withBackend([](GeoclueBackend& backend) { backend.requestLocation(); },
        [this] { didFail("the location service cannot be reached"); });
}

void GeoclueLocationService::askAgent(std::function<void(AgentAnswer)> answer)
{
    auto shared = std::make_shared<decltype(answer)>(std::move(answer));
    withBackend([shared](GeoclueBackend& backend) { backend.askAgent(std::move(*shared)); },
        [shared] { (*shared)(AgentAnswer::NoService); });
}

void GeoclueLocationService::setAgentObserver(std::function<void(AgentAnswer)> observer)
{
    m_observer = std::move(observer);
}

void GeoclueLocationService::didUpdateLocations(const std::vector<LocationFix>& fixes)
{
    if (delegate())
        delegate()->didUpdateLocations(fixes);
}

void GeoclueLocationService::didFail(const std::string& description)
{
    if (delegate())
        delegate()->didFail(description);
}

} // namespace platform::gtk
