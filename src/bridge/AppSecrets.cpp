#include "bridge/AppSecrets.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "core/UserDefaults.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"

namespace bridge {

std::string appSecretsService(const std::string& appId)
{
    const auto& bundle = core::Identity::shared().bundleIdentifier();
    std::string service = (bundle.empty() ? std::string("Brenthaw") : bundle) + ".secrets." + appId;
    if (core::env().defaults().isTrialRun())
        service += ".trial";
    return service;
}

std::string appSecretsService(const host::HTMLExperienceWindowController& controller)
{
    return appSecretsService(controller.appId());
}

AppSecretsLifecycle::AppSecretsLifecycle(core::Environment& environment)
    : m_environment(environment)
    , m_services(environment.shared<host::HostServices>())
{
    m_services.addObserver(*this);
}

AppSecretsLifecycle::~AppSecretsLifecycle()
{
    m_services.removeObserver(*this);
}

void AppSecretsLifecycle::forgetSecrets(const std::string& appId)
{
    m_environment.platform().keychain().removeAll(appSecretsService(appId));
}

void installAppSecrets()
{
    core::env().shared<AppSecretsLifecycle>();
}

} // namespace bridge
