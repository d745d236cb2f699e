#include "app/AppProcesses.h"

#include "connections/MCPClient.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/OwnedProcesses.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"

#include <vector>

namespace app {

AppProcesses::AppProcesses(core::Environment& environment)
    : m_services(environment.shared<host::HostServices>())
{
    m_services.addObserver(*this);
}

AppProcesses::~AppProcesses()
{
    m_services.removeObserver(*this);
}

void AppProcesses::appTurnedOff(host::HTMLExperienceWindowController& controller)
{
    // Its servers' clients go too, so that their calls fail now rather than at their deadline.
    connections::MCPClient::stopMCPClients(connections::MCPClient::appKey(controller.appId()));
    endAppProcesses(controller.appId());
}

void AppProcesses::appWillBeTrashed(const std::string& appId)
{
    endAppProcesses(appId);
}

void AppProcesses::endAppProcesses(const std::string& appId)
{
    // Commands run under the app's id, its servers under its key (a trial run's differs).
    std::vector<std::string> owners = { appId };
    if (auto key = connections::MCPClient::appKey(appId); key != appId)
        owners.push_back(key);
    // Asked at once: what the app starts from now on (switched on again
    // before the search below has run) is spared.
    auto ending = core::OwnedProcesses::askToEnd(owners);
    core::globalQueue(core::QueuePriority::Utility).async([ending = std::move(ending)] { core::OwnedProcesses::finish(ending); });
}

} // namespace app
