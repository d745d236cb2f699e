#include "host/HostTestSupport.h"

#include "bridge/AppSettingsOpener.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/DesktopNotificationPoster.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/NotificationPermission.h"
#include "bridge/ZelkAIFoundations.h"
#include "host/AppAccessPolicy.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"
#include "registry/ActivityJournal.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "support/PageEvents.h"

#include <gtest/gtest.h>

#include <regex>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using Authorization = bridge::NotificationPermission::Authorization;
using test::fake;

struct EveryAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string&) const override { return true; }
};

struct RecordingOpener final : bridge::AppSettingsOpener {
    void openAppSettings(const std::string& appId) override { opened.push_back(appId); }
    std::vector<std::string> opened;
};

// Three created apps: "notes-3" and "anything" with a window, "anything-2" a flow.
struct NotificationsTest : testing::Test {
    NotificationsTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes-3", "anything", "anything-2" });
        host::HostServices::shared().setAccessPolicy(std::make_unique<EveryAccess>());
        bridge::installBridge();
        bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
        bridge::installNotificationPoster();
        poster().setAppSettingsOpener(&opener);
        test::writeFile(folderOf("anything-2") / "app.json", R"({"window": "flow"})");
        for (const auto* id : { "notes-3", "anything", "anything-2" }) {
            app(id).clearWebCache();
            env.loop.runUntilIdle();
            makeReady(id);
        }
    }
    ~NotificationsTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    static std::filesystem::path folderOf(const std::string& id) { return registry::appFolderURL(id, *registry::appKind(id)); }
    Controller& app(const std::string& id) { return *host::AppControllers::shared().appController(id); }
    bridge::DesktopNotificationPoster& poster() { return core::env().shared<bridge::DesktopNotificationPoster>(); }
    platform::fake::FakeDesktopNotifications& server() { return env.platform.notifications; }

    void makeReady(const std::string& id)
    {
        app(id).setPageReady(true);
        app(id).flushReadyWaiters();
    }

    std::shared_ptr<platform::fake::RecordedReply> notify(const std::string& id, nlohmann::json body)
    {
        body["action"] = "notify";
        auto& view = app(id).webView();
        auto reply = fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        env.loop.runUntilIdle();
        return reply;
    }

    nlohmann::json lastJournalEntry(const std::string& id)
    {
        auto entries = registry::ActivityJournal::shared().readActivity(app(id), 1);
        return entries.empty() ? nlohmann::json() : entries[0];
    }

    // The details of the `notification` events the app's main page was sent.
    std::vector<nlohmann::json> notificationEvents(const std::string& id)
    {
        return test::pageEventDetails(fake(app(id).webView()).evaluatedScripts, "notification");
    }

    test::TestEnvironment env;
    RecordingOpener opener;
};

// Names are what the person and the manifest call the app; the journal tells
// what was shown.
TEST_F(NotificationsTest, ShowsTheTitleOrTheAppsNameAndJournalsIt)
{
    struct Case {
        std::optional<std::string> customName;
        std::optional<std::string> manifestName;
        nlohmann::json body;
        std::string title;
        std::string line;
    };
    for (const auto& c : std::vector<Case> {
             { "Tea Timer", "Kettle", { { "title", "Steeped" }, { "body", "3 min" } }, "Steeped", "Notified you: *Steeped* — 3 min" },
             { "Tea Timer", "Kettle", { { "body", "3 min" } }, "Tea Timer", "Notified you: *Tea Timer* — 3 min" },
             { std::nullopt, "Kettle", { { "body", "3 min" } }, "Kettle", "Notified you: *Kettle* — 3 min" },
             { std::nullopt, std::nullopt, { { "title", 7 } }, "Notes 3", "Notified you: *Notes 3*" },
             { std::nullopt, std::nullopt, { { "title", "Empty" }, { "body", "" } }, "Empty", "Notified you: *Empty*" },
         }) {
        host::ExperienceSettings("notes-3").setAppSetting("name", c.customName);
        std::filesystem::remove(folderOf("notes-3") / "app.json");
        if (c.manifestName)
            test::writeFile(folderOf("notes-3") / "app.json", nlohmann::json { { "name", *c.manifestName } }.dump());
        auto reply = notify("notes-3", c.body);
        EXPECT_TRUE(reply->resolved) << c.line;
        EXPECT_EQ(reply->value, "true");
        ASSERT_FALSE(server().shown.empty());
        EXPECT_EQ(server().shown.back().content.title, c.title);
        auto entry = lastJournalEntry("notes-3");
        EXPECT_EQ(entry["kind"], "info");
        EXPECT_EQ(entry["text"], c.line);
        EXPECT_EQ(entry["by"], "brenthaw");
    }
    EXPECT_EQ(server().shown.size(), 5u);
}

TEST_F(NotificationsTest, WithoutAServerThePageIsToldAndTheJournalRecordsIt)
{
    host::ExperienceSettings("notes-3").setAppSetting("name", std::string("Tea Timer"));
    server().serverRunning = false;
    auto reply = notify("notes-3", { { "title", "Steeped" } });
    // The desktop refuses the program, whose name it carries.
    const std::string refusal = "this computer's notifications are off for ZelkAI: the desktop's notification settings";
    EXPECT_TRUE(reply->answered);
    EXPECT_FALSE(reply->resolved);
    EXPECT_EQ(reply->value, refusal);
    EXPECT_EQ(lastJournalEntry("notes-3")["kind"], "error");
    EXPECT_EQ(lastJournalEntry("notes-3")["text"], "Couldn't notify you (" + refusal + "): Steeped");
    EXPECT_TRUE(server().shown.empty());
    EXPECT_TRUE(bridge::NotificationPermission::shared().notificationsDenied());

    // A server that refuses the one notification: its sentence, and the flag stays clear.
    server().serverRunning = true;
    server().failure = "too many notifications";
    reply = notify("notes-3", { { "title", "Steeped" } });
    EXPECT_EQ(reply->value, "too many notifications");
    EXPECT_EQ(lastJournalEntry("notes-3")["text"], "Couldn't notify you (too many notifications): Steeped");
    EXPECT_FALSE(bridge::NotificationPermission::shared().notificationsDenied());
}

TEST_F(NotificationsTest, PostsTheSoundFlagAndAnIdentifierOfAppIdAndUUID)
{
    notify("notes-3", { { "title", "A" }, { "id", "tea" }, { "sound", false } });
    notify("notes-3", { { "title", "B" } });
    ASSERT_EQ(server().shown.size(), 2u);
    EXPECT_FALSE(server().shown[0].content.sound);
    EXPECT_TRUE(server().shown[1].content.sound);
    auto identifiers = poster().deliveredIdentifiers();
    ASSERT_EQ(identifiers.size(), 2u);
    const std::string uuid = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
    EXPECT_TRUE(std::regex_match(identifiers[server().shown[0].id], std::regex("notes-3\\.tea\\." + uuid)))
        << identifiers[server().shown[0].id];
    EXPECT_TRUE(std::regex_match(identifiers[server().shown[1].id], std::regex("notes-3\\." + uuid + "\\." + uuid)))
        << identifiers[server().shown[1].id];
}

// "daily" takes the place of "daily" and "daily.late" of the same app, 2 s
// after it appeared; "daily2", another app's "daily" and a dismissed one stay.
TEST_F(NotificationsTest, ANewNotificationReplacesOlderOnesOfItsIdTwoSecondsLater)
{
    for (const auto* id : { "daily", "daily.late", "daily2", "weekly" })
        notify("notes-3", { { "id", id } });
    notify("anything", { { "id", "daily" } });
    server().dismiss(server().shown[3].id); // weekly, gone already
    ASSERT_EQ(server().shown.size(), 5u);

    notify("notes-3", { { "id", "daily" } });
    notify("notes-3", { { "id", "weekly" } });
    EXPECT_TRUE(server().closeCalls.empty());
    env.loop.advanceBy(1900ms);
    EXPECT_TRUE(server().closeCalls.empty());
    env.loop.advanceBy(100ms);
    EXPECT_EQ(server().closeCalls, (std::vector<platform::DesktopNotifications::Id> { server().shown[0].id, server().shown[1].id }));
    EXPECT_EQ(server().displayed.size(), 4u);

    // The replacement itself goes at the next one.
    notify("notes-3", { { "id", "daily" } });
    env.loop.advanceBy(2s);
    EXPECT_EQ(server().closeCalls.back(), server().shown[5].id);
    EXPECT_EQ(server().closeCalls.size(), 3u);
}

TEST_F(NotificationsTest, AClickShowsTheAppAndSendsItsPagesTheId)
{
    notify("notes-3", { { "id", "tea" } });
    notify("notes-3", { { "title", "no id" } });
    // A changed file: the show reloads the page.
    test::writeFile(folderOf("notes-3") / "more.js", "// new");
    server().click(server().shown[0].id);
    EXPECT_FALSE(app("notes-3").window().isVisible()) << "clicks are handled on a later turn of the loop";
    env.loop.runUntilIdle();
    EXPECT_TRUE(app("notes-3").window().isVisible());
    // The first show loads the page: the event waits until it is ready.
    EXPECT_TRUE(notificationEvents("notes-3").empty());
    makeReady("notes-3");
    ASSERT_EQ(notificationEvents("notes-3").size(), 1u);
    EXPECT_EQ(notificationEvents("notes-3")[0], nlohmann::json({ { "id", "tea" } }));

    // Shown and ready: the event goes at once.
    server().click(server().shown[1].id);
    env.loop.runUntilIdle();
    auto events = notificationEvents("notes-3");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::regex_match(events[1]["id"].get<std::string>(), std::regex("[0-9A-F-]{36}"))) << events[1];
    EXPECT_TRUE(opener.opened.empty());
}

TEST_F(NotificationsTest, AFlowAppOrAskingForSettingsOpensTheSettingsInstead)
{
    notify("anything-2", { { "id", "tea" } });
    notify("anything", { { "id", "tea" }, { "open", "settings" } });
    notify("anything", { { "id", "cups" }, { "open", "/cups" } });
    for (const auto& shown : server().shown)
        server().click(shown.id);
    env.loop.runUntilIdle();
    makeReady("anything");
    EXPECT_EQ(opener.opened, (std::vector<std::string> { "anything-2", "anything" }));
    EXPECT_EQ(notificationEvents("anything"), (std::vector<nlohmann::json> { { { "id", "cups" } } }));
    EXPECT_TRUE(notificationEvents("anything-2").empty());
}

TEST_F(NotificationsTest, ClicksOnOtherNotificationsOrOfRemovedAppsDoNothing)
{
    notify("notes-3", { { "id", "tea" } });
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "anything" });
    server().click(server().shown[0].id);
    server().click(999); // another program's
    env.loop.runUntilIdle();
    EXPECT_FALSE(app("notes-3").window().isVisible());
    EXPECT_TRUE(notificationEvents("notes-3").empty());
}

TEST(NotificationPermissionTest, TheDeniedFlagFollowsTheLastAnswerLearnt)
{
    test::TestEnvironment env;
    auto& permission = bridge::NotificationPermission::shared();
    EXPECT_FALSE(permission.notificationsDenied()) << "false before any answer";

    int thens = 0;
    permission.notificationPermissionAnswered(false, [&](bool granted) {
        EXPECT_FALSE(granted);
        ++thens;
    });
    EXPECT_TRUE(permission.notificationsDenied());
    permission.notificationSettingsArrived(Authorization::NotDetermined, [&] { ++thens; });
    EXPECT_FALSE(permission.notificationsDenied());
    permission.notificationSettingsArrived(Authorization::Denied);
    EXPECT_TRUE(permission.notificationsDenied());
    permission.notificationSettingsArrived(Authorization::Authorized);
    EXPECT_FALSE(permission.notificationsDenied());
    EXPECT_EQ(thens, 2);

    // The desktop: a server that runs or can start is the one answer.
    std::vector<Authorization> reported;
    env.platform.notifications.serverRunning = false;
    permission.reportNotificationAuthorization([&](Authorization authorization) {
        reported.push_back(authorization);
        EXPECT_TRUE(permission.notificationsDenied()) << "set before the answer is handed on";
    });
    std::optional<bool> granted;
    env.platform.notifications.serverRunning = true;
    permission.askNotificationPermission([&](bool answer) { granted = answer; });
    EXPECT_EQ(granted, true);
    EXPECT_FALSE(permission.notificationsDenied());
    env.platform.notifications.serverRunning = false;
    permission.askNotificationPermission();
    EXPECT_TRUE(permission.notificationsDenied());
    EXPECT_EQ(reported, (std::vector<Authorization> { Authorization::Denied }));
}

} // namespace
