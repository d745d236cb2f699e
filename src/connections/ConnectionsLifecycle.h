#pragma once

#include "host/AppLifecycleObserver.h"

namespace core {
class Environment;
}

namespace host {
class HostServices;
}

namespace connections {

// A removed app, or one whose data was cleared, keeps no grants, secrets or
// MCP servers: the connections forget it. Hears the apps until it goes.
class ConnectionsLifecycle final : public host::AppLifecycleObserver {
public:
    explicit ConnectionsLifecycle(core::Environment& environment);
    ~ConnectionsLifecycle() override;
    ConnectionsLifecycle(const ConnectionsLifecycle&) = delete;
    ConnectionsLifecycle& operator=(const ConnectionsLifecycle&) = delete;

    // host::AppLifecycleObserver
    void appWillBeTrashed(const std::string& appId) override;
    void appDataCleared(const std::string& appId) override;

private:
    host::HostServices& m_services;
};

// Makes the environment's one ConnectionsLifecycle.
void installConnectionsLifecycle();

} // namespace connections
