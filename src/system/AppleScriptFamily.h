#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {
class BridgeDispatcher;
}

namespace host {
class ExperienceSettings;
}

namespace sys {

// The page action "applescript": `await zelk.applescript(source, args)` runs
// the script in the desktop's script runner for an app that may control other
// apps, with `args` as the run handler's argv, and answers its result as text
// or null. Scripts that reach the shell also need Full access. The programs a
// script names are remembered in the app's "automationApps". In a builder
// test run nothing runs: the call is logged and answers null.
void installAppleScriptFamily(bridge::BridgeDispatcher& dispatcher);

// The programs a script names with `application "X"` or `application id "X"`,
// in any letter case: without duplicates, sorted by their bytes.
std::vector<std::string> appleScriptTargets(std::string_view source);

// The refusal for a script that reaches the shell or the whole computer
// without going through an app, or none.
std::optional<std::string> shellReachingAppleScript(std::string_view source, const std::string& apiName);

// Merges the names into the app's "automationApps"; nothing is written when
// none is new.
void recordAutomationTargets(host::ExperienceSettings& settings, const std::vector<std::string>& names);

} // namespace sys
