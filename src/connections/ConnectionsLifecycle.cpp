#include "connections/ConnectionsLifecycle.h"

#include "connections/Connections.h"
#include "core/Environment.h"
#include "host/HostServices.h"

namespace connections {

ConnectionsLifecycle::ConnectionsLifecycle(core::Environment& environment)
    : m_services(environment.shared<host::HostServices>())
{
    m_services.addObserver(*this);
}

ConnectionsLifecycle::~ConnectionsLifecycle()
{
    m_services.removeObserver(*this);
}

void ConnectionsLifecycle::appWillBeTrashed(const std::string& appId)
{
    Connections::forgetAppConnections(appId);
}

void ConnectionsLifecycle::appDataCleared(const std::string& appId)
{
    Connections::forgetAppConnections(appId);
}

void installConnectionsLifecycle()
{
    core::env().shared<ConnectionsLifecycle>();
}

} // namespace connections
