#pragma once

#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "registry/Issues.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace app {

class StatusMenuContent;

// Starts the program and carries the tray menu's actions.
class AppDelegate {
public:
    static constexpr std::chrono::seconds kFinishingBound { 20 };

    explicit AppDelegate(core::Environment& environment);
    // `runningTests` stands in for the once-computed flag.
    AppDelegate(core::Environment& environment, bool runningTests);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // True when the process runs under the unit-test harness; computed once.
    static bool isRunningTests();

    void applicationDidFinishLaunching();
    // The main loop has ended: every keep-awake hold is released, then the
    // recordings still going are finished as a stop would finish them,
    // waiting at most kFinishingBound.
    void applicationWillTerminate();
    // The second half of the start-up, 1.0 s after the first; it holds no delegate.
    static void deferredStart(core::Environment& environment);
    // Shows the main window; always false, so nothing else happens.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void openURLs(const std::vector<std::string>& urls);

    void setUpStatusItem();
    void refreshIssueBadge();
    // The tray menu can't say when it opens, so it is rebuilt whenever what it shows changes.
    void rebuildStatusMenu();
    void personalizeClicked();
    // The main window with the Settings page over its chat.
    void settingsClicked();
    void toggleLogin();
    void showFolderClicked();
    void quitClicked();

    bool hasLaunched() const { return m_launched; }

private:
    using IssueApps = std::vector<std::pair<registry::ActivityOwner*, std::vector<registry::Issues::Issue>>>;
    // The badge and the menu from one reading of the issues.
    void refreshIssueState();
    void rebuildStatusMenu(const IssueApps& issueApps);
    void observeMenuInputs();

    core::Environment& m_environment;
    bool m_runningTests;
    bool m_launched = false;
    // The tray follows the issues on the next turn, and at most every so often.
    core::Timer m_issueRefresh;
    std::optional<core::TimePoint> m_lastIssueRefresh;
    // What the tray shows now.
    std::unique_ptr<StatusMenuContent> m_shownMenu;
    core::WeakPtrFactory<AppDelegate> m_weakFactory { this };
};

} // namespace app
