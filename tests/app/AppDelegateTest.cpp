#include "app/AppDelegate.h"
#include "app/StatusMenu.h"
#include "builder/AIFamily.h"
#include "clipboard/DatabaseManager.h"
#include "core/DispatchQueue.h"
#include "core/Identity.h"
#include "files/FileHandles.h"
#include "files/FileWatcher.h"
#include "host/AccessSwitches.h"
#include "bridge/KeepAwakeAssertions.h"
#include "bridge/NotificationPermission.h"
#include "bridge/AppLinks.h"
#include "mainwindow/OrvaneSettings.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "registry/ActivityJournal.h"
#include "registry/Issues.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/EditingWebView.h"
#include "host/HostTestSupport.h"
#include "online/Messages.h"
#include "platform/WindowEvents.h"
#include "platform/fake/FakeWebView.h"
#include "support/BackendStub.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

struct AppDelegateTest : testing::Test {
    test::TestEnvironment env;
    test::LogCapture log;

    // The apps the tray's "Review" section lists, after its title.
    std::vector<std::string> reviewTitles()
    {
        std::vector<std::string> titles;
        if (const auto* section = env.platform.status.find(app::kIssueMenuTitle))
            for (const auto& item : section->submenu)
                titles.push_back(item.title);
        return titles;
    }
};

TEST_F(AppDelegateTest, LaunchMakesATrayAccessoryThatQuitsFromItsMenu)
{
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();

    EXPECT_EQ(env.platform.app.policyChanges, std::vector { platform::ActivationPolicy::Accessory });
    EXPECT_EQ(log.count("ZelkAI applicationDidFinishLaunching"), 1u);
    ASSERT_TRUE(env.platform.hasStatusItem());
    const auto* quit = env.platform.status.find("Quit ZelkAI");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->keyEquivalent, "q");
    EXPECT_TRUE(env.platform.status.choose("Quit ZelkAI"));
    EXPECT_EQ(env.platform.app.terminateCount, 1);
}

TEST_F(AppDelegateTest, UnderTheTestHarnessNothingStarts)
{
    app::AppDelegate delegate(env.environment, true);
    delegate.applicationDidFinishLaunching();
    env.loop.advanceBy(5s);
    EXPECT_FALSE(env.platform.hasStatusItem());
    EXPECT_TRUE(env.platform.app.policyChanges.empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(env.loop.pendingCount(), 0u);
}

TEST_F(AppDelegateTest, LaunchOpensAPrivateClipboardHistoryAndRunsItsUpkeepOnce)
{
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    auto history = env.paths.dataHome / core::Identity(env.info).dataFolderName() / "history.db";
    struct stat status {};
    ASSERT_EQ(::stat(history.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(env.defaults.value(clipboard::DatabaseManager::kCompactedOnceKey), true);
    core::globalQueue(core::QueuePriority::Utility).waitUntilIdle();
    // A fresh file has nothing free to give back.
    auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("🗜️ DB pages: ") && line.ends_with(" total, 0 free");
    }), 1);
}

TEST_F(AppDelegateTest, LoginItemTogglesAndAFailureIsLoggedAndChangesNothing)
{
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(env.platform.status.choose("Open ZelkAI at Login"));
    EXPECT_EQ(env.platform.login.state, platform::LoginItem::Status::Enabled);
    EXPECT_TRUE(env.platform.status.find("Open ZelkAI at Login")->checked);
    EXPECT_TRUE(env.platform.status.choose("Open ZelkAI at Login"));
    EXPECT_EQ(env.platform.login.state, platform::LoginItem::Status::NotRegistered);

    // Needing approval counts as off: choosing registers again.
    env.platform.login.state = platform::LoginItem::Status::RequiresApproval;
    delegate.rebuildStatusMenu();
    EXPECT_FALSE(env.platform.status.find("Open ZelkAI at Login")->checked);
    env.platform.login.failure = "denied";
    EXPECT_TRUE(env.platform.status.choose("Open ZelkAI at Login"));
    EXPECT_EQ(env.platform.login.registerCount, 2);
    EXPECT_EQ(env.platform.login.state, platform::LoginItem::Status::RequiresApproval);
    EXPECT_TRUE(log.contains("ZelkAI: login item: denied"));
}

TEST_F(AppDelegateTest, ShowFolderPreparesTheCurrentAppsFolderAndRevealsItsPage)
{
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes", "anything" });
    env.defaults.set("ZelkAICurrentApp", "anything");
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(env.platform.status.choose("Show Experience Folder"));
    ASSERT_EQ(env.platform.desktop.revealed.size(), 1u);
    auto page = env.platform.desktop.revealed[0];
    EXPECT_EQ(page.filename(), "index.html");
    EXPECT_TRUE(std::filesystem::exists(page));
    EXPECT_NE(page.parent_path().string().find("anything"), std::string::npos) << page;
}

TEST_F(AppDelegateTest, DeferredStartStartsEveryListedAppOfAKnownKindASecondLater)
{
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "anything", "weird", "notes-2" });
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    env.loop.advanceBy(999ms);
    auto pagesLoaded = [&] {
        int count = 0;
        for (auto* view : env.platform.webViewFactory.created)
            if (view->loadedPage == "index.html")
                ++count;
        return count;
    };
    EXPECT_EQ(pagesLoaded(), 0);
    env.loop.advanceBy(1ms);
    env.loop.runUntilIdle();
    EXPECT_EQ(pagesLoaded(), 2);
    EXPECT_EQ(host::AppControllers::shared().cachedController("weird"), nullptr);
}

TEST_F(AppDelegateTest, TheFolderAndClipboardWatcherStartsLastAndFollowsAccessChanges)
{
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "anything", "clipboard" });
    auto downloads = env.home.home() / "Downloads";
    std::filesystem::create_directories(downloads);
    files::FileHandles("anything").addAllowedFolder(downloads);
    host::ExperienceSettings("anything").setAppSetting("files", std::string("on"));
    host::ExperienceSettings("anything").setAppSetting("clipboard", std::string("on"));
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    auto& watcher = files::FileWatcher::shared();
    EXPECT_FALSE(watcher.isPollingClipboard());
    env.loop.advanceBy(1s);
    env.loop.runUntilIdle();
    EXPECT_TRUE(watcher.isPollingClipboard());
    EXPECT_EQ(watcher.watched(), std::vector<std::string> { downloads.string() });

    host::ExperienceSettings("anything").setAccess("clipboard", false);
    EXPECT_FALSE(watcher.isPollingClipboard());
    host::ExperienceSettings("anything").setAccess("clipboard", true);
    EXPECT_TRUE(watcher.isPollingClipboard());
    host::AccessSwitches::shared().setAccessOffForAll("files", true);
    EXPECT_TRUE(watcher.watched().empty());
}

TEST_F(AppDelegateTest, IssuesAreCheckedWhenTheProgramBecomesActiveNotWhenTheKeyboardMovesBetweenItsWindows)
{
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "anything" });
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    auto& controller = *host::AppControllers::shared().appController("anything");
    registry::ActivityJournal::shared().appendActivity(controller, "error",
        "Files is off for this app: ask with `ACCESS: files \u2014 why`", "brenthaw");
    auto& issues = registry::Issues::shared();
    ASSERT_EQ(issues.appIssues(controller).size(), 1u);
    env.loop.runUntilIdle();
    EXPECT_TRUE(env.platform.status.badged);

    host::ExperienceSettings("anything").setAccess("files", true);
    auto windowA = env.platform.createWindow();
    auto windowB = env.platform.createWindow();
    auto& events = env.platform.windowEvents();
    // The keyboard moves from one of the program's windows to another: no activation.
    env.platform.app.key = windowA.get();
    events.post(*windowA, platform::WindowEvent::DidBecomeKey);
    EXPECT_TRUE(issues.appIssues(controller).empty()) << "the first key window activates the program";

    // Later the access goes, a new error opens the issue again, and the access comes back.
    env.loop.advanceBy(2s);
    host::ExperienceSettings("anything").setAccess("files", false);
    registry::ActivityJournal::shared().appendActivity(controller, "error",
        "Files is off for this app: ask with `ACCESS: files \u2014 why`", "brenthaw");
    ASSERT_EQ(issues.appIssues(controller).size(), 1u);
    host::ExperienceSettings("anything").setAccess("files", true);
    events.post(*windowA, platform::WindowEvent::DidResignKey);
    env.platform.app.key = windowB.get();
    events.post(*windowB, platform::WindowEvent::DidBecomeKey);
    env.loop.runUntilIdle();
    auto stillOpen = issues.appIssues(controller).size();

    // Leaving the program and coming back is an activation.
    events.post(*windowB, platform::WindowEvent::DidResignKey);
    env.platform.app.key = nullptr;
    env.loop.runUntilIdle();
    env.platform.app.key = windowA.get();
    events.post(*windowA, platform::WindowEvent::DidBecomeKey);
    EXPECT_EQ(stillOpen, 1u);
    EXPECT_TRUE(issues.appIssues(controller).empty());
    env.loop.advanceBy(1s); // the tray redrawn a moment ago catches up
    EXPECT_FALSE(env.platform.status.badged);
}

// A launched program with two apps, a new one and notes.
struct TrayIssuesTest : AppDelegateTest {
    std::string anythingId = *host::newAppOfKind("anything");
    std::string notesId = *host::newAppOfKind("notes");
    app::AppDelegate delegate { env.environment, false };
    platform::fake::FakeStatusItem& status = env.platform.status;
    registry::ActivityJournal& journal = registry::ActivityJournal::shared();

    void SetUp() override
    {
        delegate.applicationDidFinishLaunching();
        env.loop.runUntilIdle();
    }
    host::HTMLExperienceWindowController& controller(const std::string& id) { return *host::AppControllers::shared().appController(id); }
};

TEST_F(TrayIssuesTest, TheTrayIsRedrawnOnlyWhenItsIssueAppsOrTheirNamesChange)
{
    auto& notes = controller(notesId);
    auto& anything = controller(anythingId);
    // Each line a while after the one before: the tray follows at once.
    auto fail = [&](host::HTMLExperienceWindowController& app, const std::string& text) {
        env.loop.advanceBy(1s);
        journal.appendActivity(app, "error", text, "app");
        env.loop.runUntilIdle();
    };
    int menus = status.menuSets, images = status.imageSets;

    fail(notes, "Couldn't save note 1");
    EXPECT_EQ(reviewTitles(), (std::vector<std::string> { "Review", "Notes" }));
    EXPECT_EQ(status.menuSets, menus + 1);
    EXPECT_EQ(status.imageSets, images + 1);
    EXPECT_TRUE(status.badged);

    // More lines of issues the menu lists already, and lines that are no issue.
    for (int i = 2; i < 6; ++i)
        fail(notes, "Couldn't save note " + std::to_string(i));
    journal.appendActivity(notes, "done", "Saved", "app");
    env.loop.runUntilIdle();
    EXPECT_EQ(status.menuSets, menus + 1);
    EXPECT_EQ(status.imageSets, images + 1);

    struct Change {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> review;
    } changes[] = {
        { "another app's first issue", [&] { fail(anything, "Couldn't load the feed"); }, { "Review", "New app", "Notes" } },
        { "a manifest's new name", [&] {
             test::writeFile(notes.folder() / "app.json", R"({"name":"Tea Notes"})");
             fail(notes, "Couldn't save note 7");
         }, { "Review", "New app", "Tea Notes" } },
        { "a name given in the settings", [&] {
             host::ExperienceSettings(anythingId).setAppSetting(host::ExperienceSettings::kName, std::string("Feeds"));
             fail(notes, "Couldn't save note 8");
         }, { "Review", "Feeds", "Tea Notes" } },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        menus = status.menuSets;
        change.make();
        EXPECT_EQ(reviewTitles(), change.review);
        EXPECT_EQ(status.menuSets, menus + 1);
    }
    EXPECT_EQ(status.imageSets, images + 1) << "the badge never changed";
}

TEST_F(TrayIssuesTest, AStreamOfIssueLinesRedrawsTheTrayAMomentLaterWithItsLastChange)
{
    auto& notes = controller(notesId);
    auto& anything = controller(anythingId);
    int menus = status.menuSets;

    journal.appendActivity(notes, "error", "Couldn't save note 1", "app");
    env.loop.runUntilIdle();
    EXPECT_EQ(reviewTitles(), (std::vector<std::string> { "Review", "Notes" })) << "a first change shows at once";
    EXPECT_EQ(status.menuSets, menus + 1);

    // Line after line at once, the last of them another app's first issue.
    for (int i = 2; i < 20; ++i) {
        journal.appendActivity(notes, "error", "Couldn't save note " + std::to_string(i), "app");
        env.loop.runUntilIdle();
    }
    journal.appendActivity(anything, "error", "Couldn't load the feed", "app");
    env.loop.runUntilIdle();
    EXPECT_EQ(status.menuSets, menus + 1);

    env.loop.advanceBy(250ms);
    EXPECT_EQ(reviewTitles(), (std::vector<std::string> { "Review", "New app", "Notes" }));
    EXPECT_EQ(status.menuSets, menus + 2);
    env.loop.advanceBy(1s);
    EXPECT_EQ(status.menuSets, menus + 2);
}

TEST_F(AppDelegateTest, ANotificationsIssueClosesOnceANotificationServerRuns)
{
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "anything" });
    host::ExperienceSettings("anything").setAccess("notifications", true);
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    auto& controller = *host::AppControllers::shared().appController("anything");
    registry::ActivityJournal::shared().appendActivity(controller, "error",
        "Couldn't notify you (this computer's notifications are off for ZelkAI: the desktop's notification settings): Tea", "brenthaw");
    auto& issues = registry::Issues::shared();
    auto& permission = bridge::NotificationPermission::shared();

    env.platform.notifications.serverRunning = false;
    issues.checkIssues();
    env.loop.runUntilIdle();
    ASSERT_EQ(issues.appIssues(controller).size(), 1u);
    EXPECT_EQ(issues.appIssues(controller)[0].key, "needs notifications");
    EXPECT_TRUE(permission.notificationsDenied());

    env.platform.notifications.serverRunning = true;
    issues.checkIssues();
    env.loop.runUntilIdle();
    EXPECT_TRUE(issues.appIssues(controller).empty());
    EXPECT_FALSE(permission.notificationsDenied());
    EXPECT_EQ(registry::ActivityJournal::shared().readActivity(controller, 1)[0]["text"], "Fixed: Notifications is on again");
}

TEST_F(AppDelegateTest, ReopenShowsTheMainWindowAndAnswersNoWhateverTheFlag)
{
    app::AppDelegate delegate(env.environment, false);
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(true));
    ASSERT_EQ(env.platform.mainWindows.size(), 1u);
    auto& window = env.platform.mainWindows.front()->frame;
    EXPECT_TRUE(window.isVisible());
    window.closeByPerson();
    EXPECT_FALSE(delegate.applicationShouldHandleReopen(false));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(env.platform.mainWindows.size(), 1u);
}

TEST_F(AppDelegateTest, AFirstLaunchOpensTheMainWindowOnTheNextTurnALaunchWithAppsDoesNot)
{
    {
        app::AppDelegate delegate(env.environment, false);
        delegate.applicationDidFinishLaunching();
        // Its chat page is already loading, in a window not shown yet.
        auto* controller = mainwindow::PersonalizeWindowController::existing();
        ASSERT_NE(controller, nullptr);
        EXPECT_FALSE(controller->window().isVisible());
        auto& page = static_cast<platform::fake::FakeWebView&>(controller->webView().view());
        ASSERT_TRUE(page.loadedHTML.has_value());
        EXPECT_NE(page.loadedHTML->find("<html"), std::string::npos);
        env.loop.advanceBy(0ms);
        EXPECT_EQ(mainwindow::PersonalizeWindowController::existing(), controller);
        EXPECT_TRUE(controller->window().isVisible());
    }
    test::TestEnvironment withApps;
    withApps.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
    app::AppDelegate delegate(withApps.environment, false);
    delegate.applicationDidFinishLaunching();
    withApps.loop.advanceBy(3s);
    EXPECT_EQ(mainwindow::PersonalizeWindowController::existing(), nullptr);
}

TEST_F(AppDelegateTest, WithoutATrayToShowTheItemALaunchWithAppsOpensTheMainWindow)
{
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
    env.platform.status.trayShown = false;
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    env.loop.advanceBy(0ms);
    auto* controller = mainwindow::PersonalizeWindowController::existing();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_TRUE(log.contains("no tray on this desktop"));
    // The item is there all the same, for a tray that comes later.
    EXPECT_NE(env.platform.status.find("Quit ZelkAI"), nullptr);
}

TEST_F(AppDelegateTest, TheTrayItemAndALinkWithoutAnAppOpenTheMainWindow)
{
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    env.loop.advanceBy(3s);
    ASSERT_EQ(mainwindow::PersonalizeWindowController::existing(), nullptr);

    EXPECT_TRUE(env.platform.status.choose("Open ZelkAI"));
    auto* controller = mainwindow::PersonalizeWindowController::existing();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->window().isVisible());

    env.platform.mainWindows.front()->frame.closeByPerson();
    delegate.openURLs({ "ZELKAI://" });
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_EQ(env.platform.mainWindows.size(), 1u);

    // "Settings…" lays the Settings page over the chat, without the tabs.
    env.platform.mainWindows.front()->frame.closeByPerson();
    EXPECT_TRUE(env.platform.status.choose("Settings\u2026"));
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_EQ(controller->openPage(), &mainwindow::OrvaneSettings::shared());
    EXPECT_EQ(env.platform.mainWindows.front()->page, &mainwindow::OrvaneSettings::shared().webView());
    EXPECT_FALSE(env.platform.mainWindows.front()->tabsShown());
    EXPECT_TRUE(controller->sidebar().pageOpen());
}

TEST_F(AppDelegateTest, AnAppPageAskingForTheSettingsClosesItsWindowAndOpensTheMainWindow)
{
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    env.loop.advanceBy(3s);
    auto& controller = *host::AppControllers::shared().appController("notes");
    controller.setPageReady(true);
    controller.flushReadyWaiters();
    controller.showApp({ 100, 100 });
    ASSERT_TRUE(controller.window().isVisible());

    auto& view = controller.webView();
    auto reply = test::fake(view).postMessage("zelk", test::pageMessage({ { "action", "openSettings" } }, view.pageKey()));
    ASSERT_TRUE(reply->answered);
    EXPECT_EQ(reply->value, "true");
    EXPECT_FALSE(controller.window().isVisible());
    EXPECT_EQ(mainwindow::PersonalizeWindowController::existing(), nullptr) << "not before a tenth of a second";
    env.loop.advanceBy(100ms);
    auto* main = mainwindow::PersonalizeWindowController::existing();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->window().isVisible());
}

TEST_F(AppDelegateTest, QuitWritesNothing)
{
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    env.loop.advanceBy(3s);
    // What the launch changed is on disk first: the settings writer may still hold it.
    env.defaults.flush();
    auto before = std::filesystem::exists(env.defaults.file()) ? std::filesystem::last_write_time(env.defaults.file()) : std::filesystem::file_time_type {};
    delegate.quitClicked();
    auto after = std::filesystem::exists(env.defaults.file()) ? std::filesystem::last_write_time(env.defaults.file()) : std::filesystem::file_time_type {};
    EXPECT_EQ(before, after);
    EXPECT_EQ(env.platform.app.terminateCount, 1);
}

TEST_F(AppDelegateTest, QuittingReleasesEveryKeepAwakeHold)
{
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    auto& holds = bridge::KeepAwakeAssertions::shared();
    holds.hold("notes", "Notes keeps this computer awake", bridge::KeepAwakeAssertions::Screen::On);
    holds.hold("timer.trial", "Timer keeps working while you're away");
    ASSERT_EQ(env.platform.assertions.held.size(), 2u);
    delegate.applicationWillTerminate();
    EXPECT_TRUE(env.platform.assertions.held.empty());
    EXPECT_FALSE(holds.isHeld("notes"));
    EXPECT_FALSE(holds.isHeld("timer.trial"));
}

TEST_F(AppDelegateTest, QuitWritesTheChangesOfTheCurrentTurn)
{
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    env.loop.advanceBy(3s);
    env.defaults.set("app_theme", "ocean");
    delegate.quitClicked();
    // The loop never turns again after a quit.
    EXPECT_EQ(core::UserDefaults(env.loop, env.defaults.file()).string("app_theme"), "ocean");
}

// A file the person gave an app can go with its AI question; one whose path
// a link has taken since can't.
TEST_F(AppDelegateTest, AnAppsAIPicturesFilesThePersonGaveUnlessALinkTookTheirPlace)
{
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "anything" });
    auto downloads = env.home.home() / "Downloads";
    test::writeFile(downloads / "given.png", test::encodedPicture(8, 8, 0x336699ff));
    test::writeFile(env.home.home() / ".ssh" / "later.png", test::encodedPicture(8, 8, 0x336699ff));
    files::FileHandles handles("anything");
    auto given = handles.fileIdForPath(downloads / "given.png");
    auto planted = handles.fileIdForPath(downloads / "shots" / "later.png");
    std::filesystem::create_symlink(env.home.home() / ".ssh", downloads / "shots");
    host::ExperienceSettings("anything").setAccess("ai", true);
    env.platform.secrets.set("default", "sk-test", "app.zelkai.ZelkAI.anthropic-api-key");
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    env.loop.advanceBy(1s);
    env.loop.runUntilIdle();
    std::vector<std::size_t> pictures;
    builder::AIFamily::shared().setAsker([&pictures](builder::AppAI::Question question, builder::AppAI::Completion completion) {
        pictures.push_back(question.images.size());
        completion(builder::AppAI::Answer { "seen", "api" });
    });

    auto& view = host::AppControllers::shared().appController("anything")->webView();
    auto ask = [&view](const std::string& image) {
        nlohmann::json body = { { "action", "ai" }, { "prompt", "What is it?" }, { "images", { image } } };
        auto reply = test::fake(view).postMessage("zelk", test::pageMessage(body, view.pageKey()));
        return reply->resolved ? reply->value : "refused: " + reply->value;
    };
    EXPECT_EQ(ask(given), "\"seen\"");
    EXPECT_EQ(ask(planted), "refused: ai: each image is a path in this app's folder (a screenshot's src), a file id or a data: URL");
    EXPECT_EQ(pictures, std::vector<std::size_t> { 1 });
}

} // namespace

namespace {

// The maker's messages are asked for once the deferred start runs, not before.
TEST(AppDelegateBackendTest, TheDeferredStartFetchesTheMakersMessages)
{
    test::BackendStub backend;
    auto information = nlohmann::json::parse(test::TestEnvironment::defaultInformationJSON());
    information["BackendHost"] = backend.host();
    information["BackendPublishableKey"] = "sb_publishable_test";
    test::TestEnvironment env { information.dump() };
    backend.reply("/functions/v1/messages", { 200, R"({"messages":[{"id":"m","placement":"sidebar","title":"Hi"}]})" });
    auto messageRequests = [&backend] {
        auto requests = backend.requests();
        return std::count_if(requests.begin(), requests.end(), [](const auto& request) { return request.path == "/functions/v1/messages"; });
    };
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    env.loop.runUntilIdle();
    EXPECT_EQ(messageRequests(), 0);
    env.loop.advanceBy(1s);
    ASSERT_TRUE(env.loop.runUntil([] { return online::Messages::shared().messages().size() == 1; }, 20s));
    EXPECT_EQ(messageRequests(), 1);
}

} // namespace
