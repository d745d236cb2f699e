#pragma once

#include "core/NotificationCenter.h"
#include "core/WeakPtr.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {
class Environment;
}

namespace registry {

class ActivityOwner;

// Problems of an app worth showing: groups of "error" journal entries that
// share a key. Grouped from the journal on every call, from what each line
// says remembered per app, so only lines appended since the last call are
// read; only the decisions about them (ignored, resolved, with their times)
// are kept, in ".support/issues.json" of the app folder.
class Issues {
public:
    static constexpr const char* kFileName = "issues.json";
    // Journal entries looked at, newest first.
    static constexpr int kEntriesRead = 1200;

    struct Issue {
        std::string piece; // the app id
        std::string key;
        std::string text;
        int count = 0; // distinct "at" values of the grouped entries
        std::string first;
        std::string last;
        std::optional<std::string> need;
    };

    struct State {
        std::map<std::string, std::string> ignored; // key → time ignored
        std::map<std::string, std::string> resolved; // key → time resolved
    };

    // A desktop permission as the system answers it.
    enum class Permission {
        Allowed,
        Refused,
        NotAsked,
    };

    // What the issues need of other parts of the program. An unset hook means
    // that part is not there: nothing is listed or resolved through it.
    struct Hooks {
        // Every app's window controller, in app-list order.
        std::function<std::vector<ActivityOwner*>()> allAppControllers;
        // Whether the program is trusted for Accessibility.
        std::function<bool()> isAccessibilityTrusted;
        // Asks for the notification settings; answers later, on the main queue.
        std::function<void(std::function<void(Permission)>)> reportNotificationAuthorization;
        // The desktop's permission state for an access kind; kinds without one answer Allowed.
        std::function<Permission(const std::string& kind)> permissionStatus;
        // Calls the callback every time the application becomes active.
        std::function<void(std::function<void()>)> observeDidBecomeActive;
    };

    explicit Issues(core::Environment& environment);
    ~Issues();
    Issues(const Issues&) = delete;
    Issues& operator=(const Issues&) = delete;
    static Issues& shared();

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks& hooks() const { return m_hooks; }

    // "BrenthawIssuesChanged" (no Projects-variant form).
    static const std::string& issuesChangedName();
    static std::filesystem::path statePath(const std::filesystem::path& appFolder);

    // What would fix the problem a text describes, when it is known.
    static std::optional<std::string> issueNeed(const std::string& text);
    // The normalised key of a text that has no need.
    static std::string issueKey(const std::string& text);

    // The app's open issues, newest `last` first.
    std::vector<Issue> appIssues(const ActivityOwner& owner) const;
    // Marks the key resolved now, or with no key every current issue's key.
    void resolveIssues(ActivityOwner& owner, const std::optional<std::string>& key);
    // Marks the key ignored now, for good.
    void ignoreIssue(ActivityOwner& owner, const std::string& key);
    // Writes the state and posts BrenthawIssuesChanged, also when the write failed.
    void saveIssuesState(const State& state, const ActivityOwner& owner);
    // The stored state; empty when missing or unreadable.
    static State readIssuesState(const std::filesystem::path& appFolder);
    // The state stored as this text; empty when unreadable.
    static State stateFromText(const std::string& text);
    void stampIssueKeys(const std::vector<std::string>& keys, std::map<std::string, std::string>& dictionary) const;

    std::vector<std::pair<ActivityOwner*, std::vector<Issue>>> appsWithIssues() const;
    bool anyAppHasIssues() const;

    // Resolves issues whose cause has gone away, with a "Fixed: " journal line each.
    void checkIssues();
    // Once, after setHooks: reposts journal changes as issue changes, and
    // checks the issues each time the application becomes active.
    void registerIssueObservers();

private:
    struct JournalLines;

    // The stored state's text; empty when missing or unreadable.
    static std::string readStateText(const std::filesystem::path& appFolder);
    // The summaries of the newest journal lines of the app, brought up to date.
    JournalLines& journalLines(const ActivityOwner& owner) const;
    void resolveFixed(ActivityOwner& owner, const std::string& key, const std::string& label);
    std::vector<ActivityOwner*> controllers() const;

    core::Environment& m_environment;
    Hooks m_hooks;
    bool m_observersRegistered = false;
    std::optional<core::ObserverToken> m_activityObserver;
    // Owners whose journal changed this turn, reposted once each on the next.
    std::vector<const void*> m_changedOwners;
    mutable std::map<std::filesystem::path, std::unique_ptr<JournalLines>> m_journalLines;
    core::WeakPtrFactory<Issues> m_weakFactory { this };
};

} // namespace registry
