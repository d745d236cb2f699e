#pragma once

#include <string>
#include <string_view>

namespace core {
class Environment;
}

namespace host {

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

    // Whether this computer has the tool: an executable file at its path.
    bool hasScriptRunner() const;
    bool hasShortcutsTool() const;

    // Whether apps are offered the access kind here: the person's shortcuts
    // only where their tool exists, every other kind always.
    bool offersAccess(std::string_view kind) const;
};

} // namespace host
