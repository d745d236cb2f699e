#include "bridge/AppSecrets.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "core/UserDefaults.h"
#include "host/HTMLExperienceWindowController.h"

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

} // namespace bridge
