#pragma once

#include <string>

namespace core {
class Environment;
}

namespace sys {

// The desktop's automation tools that apps drive, and how long each run may
// take. One per environment (`core::env().shared<AutomationTools>()`); tests
// point it at stand-in tools.
struct AutomationTools {
    explicit AutomationTools(core::Environment&) { }

    std::string scriptRunner = "/usr/bin/osascript";
    std::string shortcutsTool = "/usr/bin/shortcuts";
    double scriptTimeLimit = 60; // seconds
    double listTimeLimit = 20;
    double shortcutTimeLimit = 120;
};

} // namespace sys
