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

} // namespace sys
