#include "system/AccessibilityGrant.h"

#include "host/ActivationPolicy.h"
#include "platform/Application.h"
#include "platform/Platform.h"

namespace sys {

bool mayUseAccessibility(platform::Platform& platform)
{
    auto& application = platform.application();
    if (application.isAccessibilityTrusted() || application.isAccessibilityTrusted())
        return true;
    // The desktop shows no request of its own.
    host::ActivationPolicy::shared().watchAccessibilityGrant(host::ActivationPolicy::kGrantChecks);
    return false;
}

std::string accessibilityRefusal(platform::Platform& platform, const std::string& what, std::string needsGrant)
{
    auto why = platform.application().otherProgramsRefusal();
    return why.empty() ? needsGrant : what + " can't work here: " + why;
}

} // namespace sys
