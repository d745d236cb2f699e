#include "system/KeepAwake.h"

#include "bridge/BackgroundRunner.h"
#include "bridge/KeepAwakeAssertions.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"

namespace sys {

std::string keepAwakeName(const host::HTMLExperienceWindowController& controller)
{
    return host::AppNames(controller.appId(), controller.folder()).appName() + " keeps this computer awake";
}

void keepMacAwake(host::HTMLExperienceWindowController& controller, bool on, bool display)
{
    auto& assertions = bridge::KeepAwakeAssertions::shared();
    auto key = bridge::BackgroundRunner::keepAwakeAssertionKey(controller);
    assertions.release(key);
    if (!on)
        return;
    using Screen = bridge::KeepAwakeAssertions::Screen;
    assertions.hold(key, keepAwakeName(controller), display ? Screen::On : Screen::MaySleep);
}

} // namespace sys
