#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace mainwindow {

class PersonalizeWindowController;

// Calls planDiagram.<method>(value) in the chat page at once: never queued,
// never filtered, and nothing at all when the page has no plan diagram, the
// value holds text that is not UTF-8 or `window` (held weakly by the caller)
// is gone.
void callPlanDiagram(std::string_view method, const nlohmann::json& value, PersonalizeWindowController* window);

} // namespace mainwindow
