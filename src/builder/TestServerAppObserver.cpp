#include "builder/TestServerAppObserver.h"

#include "builder/ExperienceTestServer.h"
#include "core/Environment.h"
#include "host/HostServices.h"

namespace builder {

// Both are made first, so they outlive this one in the environment.
TestServerAppObserver::TestServerAppObserver(core::Environment& environment)
    : m_services(environment.shared<host::HostServices>())
    , m_server(environment.shared<ExperienceTestServer>())
{
    m_services.addObserver(*this);
}

TestServerAppObserver::~TestServerAppObserver()
{
    m_services.removeObserver(*this);
}

void TestServerAppObserver::appDidStart(host::HTMLExperienceWindowController&)
{
    if (m_server.isListening())
        m_server.startTestServer();
}

} // namespace builder
