#pragma once

#include "host/AppLifecycleObserver.h"

#include <string>

namespace core {
class Environment;
}

namespace host {
class HostServices;
}

namespace app {

// What an app started, its commands and its MCP servers with all they started
// in turn (a new session included), ends when the app is switched off or
// removed. The search for them runs off the main thread. Hears the apps until
// it goes.
class AppProcesses final : public host::AppLifecycleObserver {
public:
    explicit AppProcesses(core::Environment& environment);
    ~AppProcesses() override;
    AppProcesses(const AppProcesses&) = delete;
    AppProcesses& operator=(const AppProcesses&) = delete;

    // host::AppLifecycleObserver
    void appTurnedOff(host::HTMLExperienceWindowController& controller) override;
    void appWillBeTrashed(const std::string& appId) override;

    // Ends what the app started; returns at once.
    static void endAppProcesses(const std::string& appId);

private:
    host::HostServices& m_services;
};

} // namespace app
