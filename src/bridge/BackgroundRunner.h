#pragma once

#include "bridge/AppFolderWatch.h"
#include "host/AppLifecycleObserver.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace core {
class Environment;
}

namespace host {
class HostServices;
class ZelkWebView;
} // namespace host

namespace bridge {

// Runs an app's background.js in a hidden page of its own for as long as the
// app is on, window open or not, and builds that page anew when the script
// changed. The page loads .support/background.html, which the runner writes
// at every build. While the app's "keepAwake" setting is "on", the runner
// holds the computer awake while the person is away. It follows the apps'
// lives: every load of an app's pages and switching it on or off bring the
// runner in line; tearing the app down stops it. A running app's folder that
// is deleted or moved away while its window is not on screen has its
// project's folders checked again, which drops the app; an app kept without
// its folder has its runner stopped.
class BackgroundRunner final : public host::AppLifecycleObserver {
public:
    explicit BackgroundRunner(core::Environment& environment);
    ~BackgroundRunner() override;
    BackgroundRunner(const BackgroundRunner&) = delete;
    BackgroundRunner& operator=(const BackgroundRunner&) = delete;
    static BackgroundRunner& shared();

    // Brings the runner in line with the app: stopped when the app is off,
    // has no background.js or is torn down; built when it does not run or
    // its script changed, holding the computer awake by the setting;
    // otherwise left as it is. Only a runner that stops or starts anew lets
    // go of the app's keep-awake hold (or the app turning off or going), so
    // a hold the page asked for outlives its reloads and asks.
    // An app without Internet access gets its runner only with the offline
    // rule in place.
    void startBackgroundRunner(host::HTMLExperienceWindowController& controller);
    // Releases the keep-awake assertion and removes the runner's page.
    void stopBackgroundRunner(host::HTMLExperienceWindowController& controller);
    // A page of the same kind for a controller that is not the app's own (the
    // provides check's): built and loaded under the same offline rule, with
    // none of the app's runner's keep-awake, menu bar item or bookkeeping;
    // whoever asked removes it. `started` runs once: false when the page may
    // not run.
    void startTestRunner(host::HTMLExperienceWindowController& runner, std::function<void(bool started)> started);
    // Stores the setting (on, or removed) and brings the runner in line; a
    // running one holds the computer awake by the new setting.
    void setKeepAwake(host::HTMLExperienceWindowController& controller, bool on);

    static bool isKeepAwakeOn(const host::HTMLExperienceWindowController& controller);
    static std::string keepAwakeAssertionKey(const host::HTMLExperienceWindowController& controller);
    // Where the builder's tools run an app's script: the runner's page, else
    // a loaded main page outside a test run, else none.
    static host::ZelkWebView* runnerWebView(const host::HTMLExperienceWindowController& controller);
    // The five lines of .support/background.html.
    static std::string backgroundPageHTML();

    // host::AppLifecycleObserver
    void appPagesWillLoad(host::HTMLExperienceWindowController& controller) override { startBackgroundRunner(controller); }
    void appTurnedOn(host::HTMLExperienceWindowController& controller) override { startBackgroundRunner(controller); }
    void appTurnedOff(host::HTMLExperienceWindowController& controller) override { startBackgroundRunner(controller); }
    void appWillTearDown(host::HTMLExperienceWindowController& controller) override { stopBackgroundRunner(controller); }
    // A runner that ran during a builder test starts afresh outside it.
    void testRunEnded(host::HTMLExperienceWindowController& controller) override;

private:
    void refreshKeepAwake(host::HTMLExperienceWindowController& controller);
    void buildRunner(host::HTMLExperienceWindowController& controller);
    void appFolderGone(const std::string& appId);

    host::HostServices& m_services;
    // The script's modification date when each running page was built; no
    // entry when it could not be read.
    std::map<std::string, std::filesystem::file_time_type> m_runnerVersions;
    // The folders of the apps whose runners run.
    AppFolderWatch m_folders;
};

// Makes the environment's runner, which follows the apps from then on.
void installBackgroundRunner();

} // namespace bridge
