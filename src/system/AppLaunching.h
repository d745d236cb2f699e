#pragma once

#include "core/Result.h"

#include <functional>
#include <string>

namespace platform {
class DesktopApps;
}

namespace sys {

// Starting and quitting other programs for apps, named by desktop id, entry
// Name or (to quit) process id.

// Starts the installed program; `done` runs on the main loop with true, or
// with "no app called <text>" or the desktop's reason it did not start.
using Launched = std::function<void(core::Result<bool>)>;
void launchApp(platform::DesktopApps& apps, const std::string& text, Launched done);

// Asks the running program to end (SIGTERM), or ends it (SIGKILL) with
// `force`; answers whether the signal was sent. "<text> isn't running" when
// no program answers to the text; this program never quits itself.
core::Result<bool> quitApp(const platform::DesktopApps& apps, const std::string& text, bool force);

} // namespace sys
