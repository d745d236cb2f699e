#include "mainwindow/ActivityLines.h"

#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/ActivityJournal.h"
#include "registry/Issues.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace mainwindow {

namespace {

// Journal lines read for one app.
constexpr int kLinesRead = 300;

std::string lineKey(const std::string& text)
{
    if (auto need = registry::Issues::issueNeed(text))
        return "needs " + *need;
    return registry::Issues::issueKey(text);
}

std::string atOf(const nlohmann::json& line)
{
    auto at = line.find("at");
    return at != line.end() && at->is_string() ? at->get<std::string>() : std::string();
}

} // namespace

std::vector<nlohmann::json> activityEntries(const host::HTMLExperienceWindowController& app, bool tagged)
{
    // When two issues share a key the first one counts.
    std::map<std::string, const registry::Issues::Issue*> openIssuesByKey;
    auto issues = registry::Issues::shared().appIssues(app);
    for (const auto& issue : issues)
        openIssuesByKey.emplace(issue.key, &issue);

    auto lines = registry::ActivityJournal::shared().readActivity(app, kLinesRead);
    std::set<std::string> keysWithActions;
    std::string name = tagged ? host::AppNames(app.appId(), app.folder()).appName() : std::string();
    for (auto& line : lines) {
        auto found = line.find("text");
        std::string text = found != line.end() && found->is_string() ? found->get<std::string>() : std::string();
        line["piece"] = app.appId();
        if (tagged)
            line["text"] = name + " \u00b7 " + text;
        auto kind = line.find("kind");
        if (kind == line.end() || *kind != "error")
            continue;
        auto key = lineKey(text);
        line["key"] = key;
        if (!openIssuesByKey.contains(key))
            continue;
        line["open"] = true;
        if (keysWithActions.insert(key).second)
            line["actions"] = true;
    }
    return lines;
}

std::vector<nlohmann::json> activityForApps(const std::vector<host::HTMLExperienceWindowController*>& apps)
{
    std::vector<nlohmann::json> joined;
    for (auto* app : apps) {
        auto lines = activityEntries(*app, true);
        joined.insert(joined.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    }
    return joined;
}

void sortActivityNewestFirst(std::vector<nlohmann::json>& lines, std::size_t limit)
{
    std::stable_sort(lines.begin(), lines.end(), [](const nlohmann::json& a, const nlohmann::json& b) { return atOf(a) > atOf(b); });
    if (lines.size() > limit)
        lines.resize(limit);
}

} // namespace mainwindow
