#include "app/AppDelegate.h"

#include "app/ServiceWiring.h"
#include "app/StatusMenu.h"
#include "app/StatusMenuContent.h"
#include "bridge/AppLinks.h"
#include "bridge/KeepAwakeAssertions.h"
#include "bridge/ZelkAIFoundations.h"
#include "clipboard/ClipboardPolling.h"
#include "clipboard/DatabaseManager.h"
#include "connections/Connections.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/Process.h"
#include "core/UserDefaults.h"
#include "files/FileWatcher.h"
#include "host/ActivationPolicy.h"
#include "host/AppControllers.h"
#include "platform/Application.h"
#include "platform/LoginItem.h"
#include "platform/Platform.h"
#include "platform/StatusItem.h"
#include "platform/Workspace.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/InterruptedRuns.h"
#include "mainwindow/OrvanePage.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/Catalog.h"
#include "online/Messages.h"
#include "online/OrvaneUsage.h"
#include "online/RemoteConfig.h"
#include "online/Updates.h"
#include "registry/ActivityOwner.h"
#include "registry/AppFolderScan.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/Issues.h"
#include "registry/LaunchMigrations.h"
#include "registry/Projects.h"
#include "screen/RecordFamily.h"
#include "screen/ScreenshotWatcher.h"
#include "screen/UnfinishedRecordings.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace app {

using namespace std::chrono_literals;

namespace {

constexpr core::Duration kIssueRefreshSpacing = 250ms;
// By then the deferred start and the apps' first loads are over: what they
// freed (parsed files, a fresh profile's written folders) goes back.
constexpr core::Duration kStartSettled = 10s;

} // namespace

AppDelegate::AppDelegate(core::Environment& environment)
    : AppDelegate(environment, isRunningTests())
{
}

AppDelegate::AppDelegate(core::Environment& environment, bool runningTests)
    : m_environment(environment)
    , m_runningTests(runningTests)
    , m_issueRefresh(environment.loop())
    , m_shownMenu(std::make_unique<StatusMenuContent>())
{
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::isRunningTests()
{
    static const bool running = std::getenv("XCTestConfigurationFilePath") != nullptr;
    return running;
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_runningTests)
        return;
    m_launched = true;
    auto& platform = m_environment.platform();
    auto weak = m_weakFactory.makeWeakPtr();

    installServices(m_environment);
    // A run the program died in is ended before any app or version reads its folder.
    mainwindow::endInterruptedRuns(registry::experiencesFolderURL());
    registry::launchVersionsPass(registry::experiencesFolderURL());
    // A first launch, one after every app was removed, or one on a desktop
    // whose panel has no tray to show the item opens the main window: there
    // would be no way in otherwise. Its pages and their web process start
    // loading now, while the rest of the launch runs; the window shows on the
    // next turn, as it would without them.
    bool trayShown = platform.statusItem().hasTray();
    bool opensMainWindow = registry::createdAppIds().empty() || !trayShown;
    if (opensMainWindow)
        mainwindow::PersonalizeWindowController::shared();
    // A recording the program ended in is made whole and kept, before anything records again.
    screen::UnfinishedRecordings::shared().finishLeftOvers();
    registry::forgetPlayfulNames();
    platform.application().setActivationPolicy(platform::ActivationPolicy::Accessory);
    core::logLine("ZelkAI applicationDidFinishLaunching");
    setUpStatusItem();
    // The history store opens here, on the main thread; only its upkeep runs on a worker.
    clipboard::DatabaseManager::shared().compactHistoryOnce();
    m_environment.shared<clipboard::ClipboardPolling>().startAtLaunch();

    m_environment.loop().postDelayed(1s, [&environment = m_environment] { deferredStart(environment); });

    if (!trayShown)
        core::logLine("ZelkAI: no tray on this desktop (no StatusNotifier watcher on the session bus): the main window opens");
    if (opensMainWindow)
        m_environment.loop().post([] { mainwindow::PersonalizeWindowController::showMainWindow(); });

    registry::Issues::shared().registerIssueObservers();

    // Changes of several apps in one turn refresh the tray once, on the next
    // turn; a stream of them, such as an app journaling error after error, at
    // most every quarter of a second, each refresh reading every app's issues.
    m_environment.notifications().addObserver(registry::Issues::issuesChangedName(), nullptr, core::Delivery::MainQueue,
        [weak](const core::Notification&) {
            auto* self = weak.get();
            if (!self || self->m_issueRefresh.isValid())
                return;
            auto now = self->m_environment.loop().now();
            auto due = self->m_lastIssueRefresh ? std::max(now, *self->m_lastIssueRefresh + kIssueRefreshSpacing) : now;
            self->m_issueRefresh.startSingleShot(due - now, [self] {
                self->m_lastIssueRefresh = self->m_environment.loop().now();
                self->refreshIssueState();
            });
        });

    m_environment.loop().postDelayed(2s, [weak] {
        registry::Issues::shared().checkIssues();
        if (auto* self = weak.get())
            self->refreshIssueBadge();
    });

    observeMenuInputs();
    host::ActivationPolicy::shared().observeWindows();
    m_environment.loop().postDelayed(kStartSettled, [] { core::releaseFreedMemory(); });
}

void AppDelegate::deferredStart(core::Environment&)
{
    // Older per-app credentials become connections before any app starts.
    connections::Connections::migrateAppAccountsToConnections();
    screen::ScreenshotWatcher::shared().refreshScreenshotWatcher();
    bridge::ZelkAIFoundations::shared().startFoundations();
    auto controllers = host::AppControllers::shared().allAppControllers();
    for (auto* controller : controllers)
        controller->startApp();
    online::OrvaneUsage::shared().startUsage();
    online::Messages::shared().startMessagesFetch();
    online::Catalog::shared().startCatalogRefresh();
    online::RemoteConfig::shared().startRemoteConfigRefresh();
    online::Updates::shared().startUpdater();
    files::FileWatcher::shared().updateFileWatcher();
}

bool AppDelegate::applicationShouldHandleReopen(bool)
{
    mainwindow::PersonalizeWindowController::showMainWindow();
    return false;
}

void AppDelegate::personalizeClicked()
{
    mainwindow::PersonalizeWindowController::showMainWindow();
}

void AppDelegate::settingsClicked()
{
    mainwindow::PersonalizeWindowController::showMainWindow();
    mainwindow::showSettingsPage(mainwindow::PersonalizeWindowController::shared());
}

void AppDelegate::openURLs(const std::vector<std::string>& urls)
{
    for (const auto& url : urls)
        bridge::routeAppLink(url);
}

void AppDelegate::setUpStatusItem()
{
    auto& item = m_environment.platform().statusItem();
    item.setImage("zelkai-tray", false);
    m_shownMenu->badgeChanged(false);
    item.setToolTip(core::Identity::shared().appDisplayName());
    item.menuWillOpen = [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->rebuildStatusMenu();
    };
    refreshIssueState();
}

void AppDelegate::refreshIssueState()
{
    // One pass over the journals serves both the badge and the menu.
    auto apps = registry::Issues::shared().appsWithIssues();
    auto& platform = m_environment.platform();
    if (!platform.hasStatusItem())
        return;
    if (m_shownMenu->badgeChanged(!apps.empty()))
        platform.statusItem().setImage("zelkai-tray", !apps.empty());
    rebuildStatusMenu(apps);
}

void AppDelegate::refreshIssueBadge()
{
    auto& platform = m_environment.platform();
    if (!platform.hasStatusItem())
        return;
    bool badge = registry::Issues::shared().anyAppHasIssues();
    if (m_shownMenu->badgeChanged(badge))
        platform.statusItem().setImage("zelkai-tray", badge);
}

void AppDelegate::observeMenuInputs()
{
    const auto& identity = core::Identity::shared();
    auto weak = m_weakFactory.makeWeakPtr();
    for (const char* base : { core::kPiecesChanged, core::kAppDidSelect, core::kAppOnOffChanged }) {
        m_environment.notifications().addObserver(identity.notificationName(base), nullptr, core::Delivery::MainQueue,
            [weak](const core::Notification&) {
                if (auto* self = weak.get())
                    self->rebuildStatusMenu();
            });
    }
}

void AppDelegate::rebuildStatusMenu()
{
    if (m_environment.platform().hasStatusItem())
        rebuildStatusMenu(registry::Issues::shared().appsWithIssues());
}

void AppDelegate::rebuildStatusMenu(const IssueApps& issueApps)
{
    auto& platform = m_environment.platform();
    if (!platform.hasStatusItem())
        return;
    auto weak = m_weakFactory.makeWeakPtr();
    StatusMenuInputs inputs;
    inputs.displayName = core::Identity::shared().appDisplayName();
    for (const auto& [owner, appIssues] : issueApps) {
        std::string appId = owner->appId();
        std::string name = m_shownMenu->appName(appId, owner->folder());
        auto project = registry::projectOfApp(appId);
        std::optional<std::string> projectName;
        bool several = false;
        if (project) {
            projectName = registry::projectName(*project);
            several = registry::projectHasSeveralApps(*project);
        }
        inputs.issueApps.push_back({ appId, issueAppTitle(name, projectName, several) });
    }
    inputs.loginEnabled = platform.loginItem().status() == platform::LoginItem::Status::Enabled;
    // A refresh that changes nothing shown, such as one more line of an issue
    // already listed, leaves the menu as it is.
    if (!m_shownMenu->menuChanged(inputs))
        return;
    // An app under "Review" opens the main window on that app's issues.
    inputs.reviewApp = [](const std::string& appId) { mainwindow::PersonalizeWindowController::shared().showAppActivity(appId); };
    inputs.personalizeClicked = [weak] {
        if (auto* self = weak.get())
            self->personalizeClicked();
    };
    inputs.settingsClicked = [weak] {
        if (auto* self = weak.get())
            self->settingsClicked();
    };
    inputs.toggleLogin = [weak] {
        if (auto* self = weak.get())
            self->toggleLogin();
    };
    inputs.showFolderClicked = [weak] {
        if (auto* self = weak.get())
            self->showFolderClicked();
    };
    inputs.quitClicked = [weak] {
        if (auto* self = weak.get()) {
            core::logLine("ZelkAI: ending: the tray's Quit item");
            self->quitClicked();
        }
    };
    platform.statusItem().setMenu(buildStatusMenu(inputs));
}

void AppDelegate::toggleLogin()
{
    auto& item = m_environment.platform().loginItem();
    auto result = item.status() == platform::LoginItem::Status::Enabled ? item.unregisterItem() : item.registerItem();
    if (!result.has_value())
        core::logLine("ZelkAI: login item: " + result.error().message());
    rebuildStatusMenu();
}

void AppDelegate::showFolderClicked()
{
    auto& controller = host::AppControllers::shared().currentAppController();
    controller.ensureAppFolder();
    m_environment.platform().workspace().revealFile(controller.folder() / "index.html");
}

void AppDelegate::applicationWillTerminate()
{
    // The computer may sleep while the program waits for recordings and workers.
    m_environment.shared<bridge::KeepAwakeAssertions>().releaseAll();
    if (!m_launched)
        return;
    auto& loop = m_environment.loop();
    auto finishing = std::make_shared<bool>(true);
    screen::Recorders::shared().finishAll([&loop, finishing] {
        if (std::exchange(*finishing, false))
            loop.quit();
    });
    if (!*finishing)
        return;
    // What is not finished by then stays playable up to its last fragment
    // and is finished at the next launch.
    auto bound = loop.postDelayed(kFinishingBound, [&loop, finishing] {
        *finishing = false;
        core::logLine("ZelkAI: recordings were still being finished as the program quit");
        loop.quit();
    });
    loop.run();
    loop.cancel(bound);
}

void AppDelegate::quitClicked()
{
    // The loop ends with the program: what this turn changed is written now.
    m_environment.defaults().flush();
    m_environment.platform().application().terminate();
}

} // namespace app
