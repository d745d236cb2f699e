#pragma once

#include "host/AppLifecycleObserver.h"

namespace core {
class Environment;
}

namespace host {
class HostServices;
}

namespace builder {

class ExperienceTestServer;

// While the shared test server listens (a builder turn runs), each app start
// writes the builder's mcp.json again for the app that is current then; an
// app start never starts the server. Registered while it lives.
class TestServerAppObserver final : public host::AppLifecycleObserver {
public:
    explicit TestServerAppObserver(core::Environment& environment);
    ~TestServerAppObserver() override;
    TestServerAppObserver(const TestServerAppObserver&) = delete;
    TestServerAppObserver& operator=(const TestServerAppObserver&) = delete;

    void appDidStart(host::HTMLExperienceWindowController&) override;

private:
    host::HostServices& m_services;
    ExperienceTestServer& m_server;
};

} // namespace builder
