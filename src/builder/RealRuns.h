#pragma once

#include "builder/TestToolCaller.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <vector>

namespace core {
class EventLoop;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace builder {

// The test tools that act on a piece for real, outside any test session.
// Main thread only; deferred steps skip a window that went away.
namespace realruns {

using Completion = TestToolCaller::Completion;

// `run_now`: ends the piece's test, then runs the `js` body in its real page
// and answers the result, or fires a schedule or an event and answers the
// Activity lines and script errors that followed.
void runNow(host::HTMLExperienceWindowController& controller, const nlohmann::json& arguments, core::EventLoop& loop,
    const Completion& completion);

// `access`: one line per access kind, then the accessibility line.
void reportAccess(host::HTMLExperienceWindowController& controller, const Completion& completion);

// `resolve`: marks the piece's open issues fixed and notes it in its Activity.
void resolveIssues(host::HTMLExperienceWindowController& controller, const nlohmann::json& arguments,
    const Completion& completion);

// Checks what a piece offers other apps: given the names being removed on
// purpose, calls back with a report and whether everything passed.
using ProvidesCheck = std::function<void(host::HTMLExperienceWindowController& controller,
    const std::vector<std::string>& removing, std::function<void(std::string report, bool passed)> completion)>;

// `check_provides` through the check, or, without one, a refusal.
void checkProvides(host::HTMLExperienceWindowController& controller, const ProvidesCheck& check,
    const std::vector<std::string>& removing, const Completion& completion);

} // namespace realruns

} // namespace builder
