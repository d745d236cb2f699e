#pragma once

#include "host/AppLifecycleObserver.h"

namespace core {
class Environment;
}

namespace bridge {
struct BridgeUsage;
}

namespace host {
class HostServices;
}

namespace online {

// Turns what the bridge, the builder and new apps report into usage events:
// fills their usage slots and hears of every new app (a built app, kind
// "created"). Lives with the environment.
class UsageSenders final : public host::AppLifecycleObserver {
public:
    explicit UsageSenders(core::Environment& environment);
    ~UsageSenders() override;
    UsageSenders(const UsageSenders&) = delete;
    UsageSenders& operator=(const UsageSenders&) = delete;

    // Fills the bridge's and the builder's slots.
    void attach(bridge::BridgeUsage& bridgeUsage);

    void appCreated(host::HTMLExperienceWindowController& app) override;

private:
    host::HostServices& m_services;
};

} // namespace online
