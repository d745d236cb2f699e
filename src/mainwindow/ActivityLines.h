#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
}

namespace mainwindow {

// The lines of the Activity tab: an app's journal, newest first, each with
// "piece" (the app id), its issue "key" on error lines, "open" on the lines
// of an issue still open and "actions" on the newest line of each open issue.
// Tagged lines read "<app name> · <text>"; the key is always that of the
// text as written.
std::vector<nlohmann::json> activityEntries(const host::HTMLExperienceWindowController& app, bool tagged);

// The tagged lines of every app, joined in the given order.
std::vector<nlohmann::json> activityForApps(const std::vector<host::HTMLExperienceWindowController*>& apps);

// Lines sorted by "at", greatest first (no "at" counts as empty text), and cut to `limit`.
void sortActivityNewestFirst(std::vector<nlohmann::json>& lines, std::size_t limit);

} // namespace mainwindow
