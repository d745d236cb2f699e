#include "system/AppLaunching.h"

#include "core/AsciiText.h"
#include "core/Identity.h"
#include "platform/DesktopApps.h"
#include "platform/DesktopPrograms.h"

#include <signal.h>
#include <unistd.h>

namespace sys {

void launchApp(platform::DesktopApps& apps, const std::string& text, Launched done)
{
    auto entry = platform::installedEntryFor(apps, text);
    if (!entry) {
        done(core::Error("no app called " + text));
        return;
    }
    apps.launchEntry(*entry, [done = std::move(done)](std::optional<std::string> error) {
        if (error)
            done(core::Error(*error));
        else
            done(true);
    });
}

core::Result<bool> quitApp(const platform::DesktopApps& apps, const std::string& text, bool force)
{
    const auto& displayName = core::Identity::shared().appDisplayName();
    auto running = platform::findRunningApp(apps, text);
    // This program may have no window on the desktop's list; its pid and name still name it.
    bool isThisProgram = running ? running->isThisProgram || running->processId == getpid()
                                 : text == std::to_string(getpid()) || core::asciiLowered(text) == core::asciiLowered(displayName);
    if (isThisProgram)
        return core::Error(displayName + " can't quit itself");
    if (!running || running->processId <= 0)
        return core::Error(text + " isn't running");
    return kill(running->processId, force ? SIGKILL : SIGTERM) == 0;
}

} // namespace sys
