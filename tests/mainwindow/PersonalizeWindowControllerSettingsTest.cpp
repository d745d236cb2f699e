#include "bridge/AppSecrets.h"
#include "connections/Connections.h"
#include "connections/ConnectionsLifecycle.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/AppShortcutRegistry.h"
#include "host/AppStoreUsage.h"
#include "host/AutomationTools.h"
#include "host/EditingWebView.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "mainwindow/AppSettingsTab.h"
#include "mainwindow/OrvaneSettings.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "platform/fake/FakeMainWindow.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Shortcut rows as the test sets them.
struct FixedShortcuts final : host::AppShortcutRegistry {
    explicit FixedShortcuts(json rows) : rows(std::move(rows)) { }
    json shortcutSettingsList(const host::HTMLExperienceWindowController&) const override { return rows; }
    json rows;
};

// A store that holds two collections and 1.5 million bytes for every key.
struct FixedStoreUsage final : host::AppStoreUsage {
    std::map<std::string, std::int64_t> collectionCounts(const std::string&) const override { return { { "notes", 3 }, { "tags", 2 } }; }
    std::int64_t dataSize(const std::string&) const override { return 1'500'000; }
};

struct PersonalizeWindowControllerSettingsTest : testing::Test {
    PersonalizeWindowControllerSettingsTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        controller = &PersonalizeWindowController::shared();
    }
    // The main window over a new Notes app, its page loaded.
    void openWithApp()
    {
        appId = *host::newAppOfKind("notes");
        host::selectApp(appId);
        env.loop.runUntilIdle();
        post(R"({"action":"loaded"})");
        // On screen and key: the window becoming key sent the Settings tab.
        controller->show();
        env.loop.runUntilIdle();
        calls();
    }
    void post(const std::string& body)
    {
        page().postMessage("personalize", body);
        env.loop.runUntilIdle();
    }
    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    platform::fake::FakeMainWindow& main() { return static_cast<platform::fake::FakeMainWindow&>(controller->mainWindow()); }
    host::HTMLExperienceWindowController& app() { return *host::AppControllers::shared().appController(appId); }
    host::ExperienceSettings settings() { return host::ExperienceSettings(appId); }

    // The chat calls since the last look.
    std::vector<test::ChatCall> calls()
    {
        std::vector<test::ChatCall> found;
        for (const auto& script : test::newChatScripts(page(), m_seen))
            if (auto call = test::chatCall(script))
                found.push_back(*call);
        return found;
    }
    // The methods of the calls since the last look.
    Strings methods()
    {
        Strings names;
        for (const auto& call : calls())
            names.push_back(call.method);
        return names;
    }
    // The one state of the Settings tab sent by `pushAppSettings`.
    json pushedState()
    {
        controller->pushAppSettings();
        auto sent = calls();
        if (sent.size() != 1 || sent[0].method != "settings") {
            ADD_FAILURE() << "no single chat.settings";
            return json::object();
        }
        return sent[0].arguments[0];
    }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;
    std::string appId;

private:
    size_t m_seen = 0;
};

TEST_F(PersonalizeWindowControllerSettingsTest, WithoutACreatedAppNothingIsSent)
{
    post(R"({"action":"loaded"})");
    calls();
    controller->pushAppSettings();
    EXPECT_TRUE(calls().empty());
    post(R"({"action":"settings"})");
    EXPECT_EQ(methods(), Strings { "projectSettings" });
}

TEST_F(PersonalizeWindowControllerSettingsTest, TheStateHasItsKeysAndTheAppsOwnAndGivenNames)
{
    openWithApp();
    settings().setAppSetting("name", "Groceries");
    test::writeFile(app().folder() / "background.js", "tick()");
    auto state = pushedState();
    Strings keys;
    for (const auto& [key, value] : state.items())
        keys.push_back(key);
    EXPECT_EQ(keys.size(), 29u);
    EXPECT_EQ(keys, (Strings { "about", "access", "accessHad", "accessOffForAll", "accounts", "ai", "background", "controlledApps",
                        "controlledIcons", "defaultIcon", "defaultName", "icon", "iconImage", "iconSVG", "items", "keepAwake", "kind",
                        "link", "macBlocksNotifications", "mcpServers", "name", "needsAccess", "on", "prefs", "shortcuts",
                        "shortcutsLimit", "size", "typingUnavailable", "window" }));
    EXPECT_EQ(state["name"], "Groceries");
    EXPECT_EQ(state["defaultName"], "Notes");
    EXPECT_EQ(state["kind"], "Notes");
    EXPECT_TRUE(state["typingUnavailable"].is_null());
    EXPECT_EQ(state["icon"], "square-text");
    EXPECT_EQ(state["defaultIcon"], "square-text");
    EXPECT_NE(state["iconSVG"], "");
    EXPECT_EQ(state["iconImage"], nullptr);
    EXPECT_EQ(state["on"], true);
    EXPECT_EQ(state["window"], "window");
    EXPECT_EQ(state["background"], true);
    EXPECT_EQ(state["keepAwake"], false);
    EXPECT_EQ(state["link"], "zelkai://" + appId);
    EXPECT_EQ(state["items"], 0);
    EXPECT_EQ(state["size"], "0 bytes");
    // Nothing describes the app yet; the plan and the arrow are the manifest's and the icon set's.
    EXPECT_EQ(state["about"]["summary"], nullptr);
    EXPECT_EQ(state["about"]["flow"], json::array());
    EXPECT_EQ(state["about"]["uses"], json::array());
    EXPECT_NE(state["about"]["arrow"], "");
    EXPECT_EQ(state["ai"]["chosen"], nullptr);
    EXPECT_EQ(state["ai"]["strong"], false);

    // Read afresh: switched off, kept awake, a chosen engine, back to its own name.
    settings().setAppSetting("name", std::nullopt);
    settings().setAppSetting("on", "off");
    settings().setAppSetting("keepAwake", "on");
    settings().setAppSetting("aiEngine", "api");
    settings().setAppSetting("mcpServers", "files,,github");
    state = pushedState();
    EXPECT_EQ(state["name"], "Notes");
    EXPECT_EQ(state["on"], false);
    EXPECT_EQ(state["keepAwake"], true);
    EXPECT_EQ(state["ai"]["chosen"], "api");
    EXPECT_EQ(state["mcpServers"], (Strings { "files", "github" }));

    // The services it is granted whose connection is still in the keyring.
    env.platform.secrets.set("github#2", R"({"provider":{"name":"GitHub"},"token":"a"})", "app.zelkai.ZelkAI.connections");
    settings().setAppSetting("connections", R"({"github":"github#2","slack":"slack"})");
    state = pushedState();
    EXPECT_EQ(state["accounts"], (Strings { "GitHub (2)" }));
    // What it uses, with no icon while none is known.
    EXPECT_EQ(state["about"]["uses"], json::parse(R"J([{"name":"GitHub (2)","icon":null}])J"));
}

TEST_F(PersonalizeWindowControllerSettingsTest, WhatTheAppDoesComesFromItsUsageStatesSummaryAndFlow)
{
    openWithApp();
    test::writeFile(app().folder() / "app.json", R"({"summary": "Reads mail from anna@example.com",
        "flow": [{"kind": "trigger", "id": "new_mail"}, {"kind": "loop", "id": "again"}, {"kind": "output", "id": "notify"}]})");
    auto about = pushedState()["about"];
    EXPECT_EQ(about["summary"], "Reads mail from ‹email›");
    ASSERT_EQ(about["flow"].size(), 2u);
    EXPECT_EQ(about["flow"][0]["kind"], "trigger");
    EXPECT_EQ(about["flow"][0]["label"], "new mail");
    EXPECT_EQ(about["flow"][1]["kind"], "output");
    EXPECT_EQ(about["flow"][1]["label"], "notify");

    // A summary that is no text and a flow with no valid step describe nothing.
    test::writeFile(app().folder() / "app.json", R"({"summary": 3, "flow": [{"kind": "loop", "id": "again"}]})");
    about = pushedState()["about"];
    EXPECT_EQ(about["summary"], nullptr);
    EXPECT_EQ(about["flow"], json::array());
}

TEST_F(PersonalizeWindowControllerSettingsTest, APictureIsSentWhileItsFileIsThere)
{
    openWithApp();
    settings().setAppSetting("icon", "image");
    auto picture = app().folder() / ".support" / "icon.png";
    test::writeFile(picture, "PNG");
    auto state = pushedState();
    EXPECT_EQ(state["iconImage"], "data:image/png;base64,UE5H");
    EXPECT_EQ(state["icon"], "square-text");

    std::filesystem::remove(picture);
    EXPECT_EQ(pushedState()["iconImage"], nullptr);
    // Another icon setting sends no picture even where the file is.
    test::writeFile(picture, "PNG");
    settings().setAppSetting("icon", "leaf");
    state = pushedState();
    EXPECT_EQ(state["iconImage"], nullptr);
    EXPECT_EQ(state["icon"], "leaf");
}

TEST_F(PersonalizeWindowControllerSettingsTest, TenControlledProgramsGiveTenNamesAndEightIcons)
{
    openWithApp();
    Strings names;
    std::string text;
    for (int i = 1; i <= 10; ++i) {
        names.push_back("Program " + std::to_string(i));
        text += names.back() + "\n\n";
    }
    settings().setAppSetting("automationApps", text);
    env.platform.apps.installed = { { "program-2", "Program 2" }, { "program-9", "Program 9" } };
    env.platform.apps.icons = { { "program-2", "PNG" }, { "program-9", "PNG" } };
    auto state = pushedState();
    EXPECT_EQ(state["controlledApps"], names);
    json icons = json::array({ nullptr, "data:image/png;base64,UE5H", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr });
    EXPECT_EQ(state["controlledIcons"], icons);
    // The installed ones are also among what the app uses.
    EXPECT_EQ(state["about"]["uses"], json::parse(R"([{"name":"Program 2","icon":"data:image/png;base64,UE5H"},)"
                                                  R"({"name":"Program 9","icon":"data:image/png;base64,UE5H"}])"));
    EXPECT_EQ(env.platform.apps.iconSizes, std::vector<int>(3, 64));
}

TEST_F(PersonalizeWindowControllerSettingsTest, AccessShowsTheAppsSwitchesUnderTheAllAppsSwitches)
{
    openWithApp();
    settings().setAppSetting("camera", "on");
    settings().setAppSetting("microphone", "on");
    settings().setAppSetting("location", "off");
    settings().setAppSetting("shortcuts", "on");
    env.defaults.set("AccessOffForAll.camera", true);
    env.defaults.set("AccessOffForAll.contacts", true);
    // The person's shortcuts are offered only where their program is.
    auto& tools = env.environment.shared<host::AutomationTools>();
    tools.shortcutsTool = (env.home.path() / "no-shortcuts").string();
    auto state = pushedState();
    EXPECT_EQ(state["access"].size(), 18u);
    EXPECT_EQ(state["access"]["camera"], false);
    EXPECT_EQ(state["access"]["microphone"], true);
    EXPECT_EQ(state["access"]["location"], false);
    EXPECT_EQ(state["access"]["contacts"], false);
    EXPECT_FALSE(state["access"].contains("shortcuts"));
    EXPECT_EQ(state["accessHad"], (Strings { "microphone", "camera", "location" }));
    EXPECT_EQ(state["accessOffForAll"], (Strings { "camera", "contacts" }));

    tools.shortcutsTool = "/bin/sh";
    state = pushedState();
    EXPECT_EQ(state["access"].size(), 19u);
    EXPECT_EQ(state["access"]["shortcuts"], true);
    EXPECT_EQ(state["accessHad"], (Strings { "shortcuts", "microphone", "camera", "location" }));
}

// The typing row says when other programs' fields can't be read: with no
// accessibility bus at all, and with the desktop's switch off while typing is
// on (it was turned off since typing turned it on). Off typing turns it on.
TEST_F(PersonalizeWindowControllerSettingsTest, TheTypingRowSaysWhenOtherProgramsFieldsCannotBeRead)
{
    using Switch = platform::Accessibility::DesktopSwitch;
    openWithApp();
    const json noBus = "Other programs’ text fields can’t be read on this computer: it has no accessibility bus (the at-spi2-core package).";
    const json off = "Your desktop’s accessibility is off, so some programs, such as those made with Chromium, don’t show their text "
                     "fields. Turn this off and on again to turn it back on; programs already open may need a restart.";
    // A desktop that never lets a program read others says so, whatever its switch.
    const std::string session = "this is a session that lets no program read others";
    const json never = "Other programs’ text fields can’t be read here: " + session + ".";
    struct Case {
        Switch desktop;
        bool typing;
        json shown;
        std::string refusal;
    };
    for (const auto& c : { Case { Switch::NoBus, true, noBus }, Case { Switch::NoBus, false, noBus }, Case { Switch::Off, true, off },
             Case { Switch::Off, false, nullptr }, Case { Switch::On, true, nullptr }, Case { Switch::Unknown, true, nullptr },
             Case { Switch::Off, true, never, session }, Case { Switch::On, false, never, session } }) {
        env.platform.controls.desktop = c.desktop;
        env.platform.app.otherProgramsRefusalText = c.refusal;
        settings().setAccess("typing", c.typing);
        EXPECT_EQ(pushedState()["typingUnavailable"], c.shown) << static_cast<int>(c.desktop) << " typing " << c.typing;
    }
}

// Typing turned on turns the desktop's switch on, which the desktop answers
// later: the row follows the switch without the tab being opened again.
TEST_F(PersonalizeWindowControllerSettingsTest, TheTypingRowFollowsTheDesktopsSwitch)
{
    using Switch = platform::Accessibility::DesktopSwitch;
    openWithApp();
    auto& desktop = env.platform.controls;
    desktop.desktop = Switch::Off;
    desktop.switchFollowsAtOnce = false;
    auto lastRow = [this]() -> std::optional<json> {
        std::optional<json> row;
        for (const auto& call : calls())
            if (call.method == "settings")
                row = call.arguments[0]["typingUnavailable"];
        return row;
    };
    post(R"({"action":"setAccess","kind":"typing","on":true})");
    ASSERT_EQ(desktop.turnedOn, 1);
    auto row = lastRow();
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(row->is_string()) << "the switch is still off as the tab is sent";

    desktop.changeDesktopSwitch(Switch::On);
    env.loop.runUntilIdle();
    EXPECT_EQ(lastRow(), json(nullptr));
    // A change that leaves the row as it is sends nothing.
    desktop.changeDesktopSwitch(Switch::Unknown);
    env.loop.runUntilIdle();
    EXPECT_EQ(lastRow(), std::nullopt);
}

TEST_F(PersonalizeWindowControllerSettingsTest, AShortcutNeedsAccessOnlyWhereTheProgramIsNotTrusted)
{
    openWithApp();
    json none = json::array({ { { "id", "open" }, { "name", "Open" }, { "label", "" }, { "custom", false }, { "own", "" } } });
    json set = json::array({ { { "id", "open" }, { "name", "Open" }, { "label", "⌥⌘N" }, { "custom", true }, { "own", "" } } });
    // A desktop that limits where shortcuts work says so instead: no grant lifts it.
    const std::string limit = "Shortcuts work only while one of its windows is in front.";
    struct Case {
        json rows;
        bool trusted;
        std::string desktopLimit;
        bool needsAccess;
        std::string shownLimit;
    };
    for (const auto& c : { Case { none, false, "", false, "" }, Case { set, true, "", false, "" }, Case { set, false, "", true, "" },
             Case { set, false, limit, false, limit }, Case { none, false, limit, false, "" } }) {
        host::HostServices::shared().setShortcutRegistry(std::make_unique<FixedShortcuts>(c.rows));
        env.platform.app.accessibilityTrusted = c.trusted;
        env.platform.app.shortcutsLimitText = c.desktopLimit;
        auto state = pushedState();
        EXPECT_EQ(state["shortcuts"], c.rows);
        EXPECT_EQ(state["needsAccess"], c.needsAccess) << c.rows.dump() << " trusted " << c.trusted << " limit " << c.desktopLimit;
        EXPECT_EQ(state["shortcutsLimit"], c.shownLimit) << c.rows.dump() << " limit " << c.desktopLimit;
    }
}

TEST_F(PersonalizeWindowControllerSettingsTest, WhatTheAppKeepsIsCountedAndItsSizeWrittenInDecimalUnits)
{
    openWithApp();
    host::HostServices::shared().setStoreUsage(std::make_unique<FixedStoreUsage>());
    auto state = pushedState();
    EXPECT_EQ(state["items"], 5);
    EXPECT_EQ(state["size"], "1.5\u00a0MB");
}

TEST_F(PersonalizeWindowControllerSettingsTest, ASecretAndAConnectionCountAsKeptAndGoWithAllData)
{
    // As the program is wired: clearing an app's data forgets its connections.
    connections::installConnectionsLifecycle();
    openWithApp();
    EXPECT_EQ(pushedState()["items"], 0);
    env.loop.runUntilIdle();
    EXPECT_TRUE(calls().empty()) << "the keyring's answer is what was known";

    // The app stores a secret and is given a connection: both are what "Delete all data" forgets.
    ASSERT_TRUE(env.platform.secrets.set("token", "s3cret", bridge::appSecretsService(appId)));
    connections::Connections::writeAppConnectionGrants(appId, { { "github", "connection-1" } });
    controller->pushAppSettings();
    env.loop.runUntilIdle();
    auto sent = calls();
    ASSERT_EQ(sent.size(), 2u) << "the tab, then again with the keyring's count";
    EXPECT_EQ(sent[0].arguments[0]["items"], 1);
    EXPECT_EQ(sent[1].arguments[0]["items"], 2);

    post(R"({"action":"deleteData"})");
    ASSERT_TRUE(env.platform.alerts.isWaiting());
    env.platform.alerts.answer(1000);
    env.loop.runUntilIdle();
    sent = calls();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().arguments[0]["items"], 0);
    EXPECT_TRUE(env.platform.secrets.accounts(bridge::appSecretsService(appId)).empty());
}

TEST_F(PersonalizeWindowControllerSettingsTest, AChangedNotificationAnswerSendsTheTabOnceMore)
{
    openWithApp();
    env.platform.notifications.serverRunning = false;
    controller->pushAppSettings();
    env.loop.runUntilIdle();
    auto sent = calls();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].arguments[0]["macBlocksNotifications"], false);
    EXPECT_EQ(sent[1].arguments[0]["macBlocksNotifications"], true);

    // The same answer again: sent once.
    controller->pushAppSettings();
    env.loop.runUntilIdle();
    EXPECT_EQ(methods(), Strings { "settings" });
}

TEST_F(PersonalizeWindowControllerSettingsTest, TheTabFollowsTheNotificationsAndTheWindowBecomingKey)
{
    openWithApp();
    for (const auto& name : { "ZelkAIAppOnOffChanged", "OrvaneServiceIconsDidChange", "OrvaneAccessDidChange", "ZelkAIPermissionsDidChange" }) {
        env.notifications.post(name);
        env.loop.runUntilIdle();
        EXPECT_EQ(methods(), Strings { "settings" }) << name;
    }
    env.platform.events.post(controller->window(), platform::WindowEvent::DidBecomeKey);
    env.platform.events.post(app().window(), platform::WindowEvent::DidBecomeKey);
    env.platform.events.post(controller->window(), platform::WindowEvent::DidResignKey);
    env.loop.runUntilIdle();
    EXPECT_EQ(methods(), Strings { "settings" });
}

TEST_F(PersonalizeWindowControllerSettingsTest, ProjectSettingsListTheLivingPiecesAndTheirSwitches)
{
    openWithApp();
    // Four listed pieces, one of them no app.
    const auto& notes = appId;
    auto project = *registry::projectOfApp(appId);
    auto shop = *host::addNewApp(project, "shop");
    registry::addAppToProject("gone", "gone", project, registry::FolderNaming::KeepName);
    auto flow = *host::addNewApp(project, "watcher");
    auto& controllers = host::AppControllers::shared();
    test::writeFile(controllers.appController(flow)->folder() / "app.json", R"({"name":"Watcher","window":"flow"})");
    controllers.reloadAppIfStyleChanged(flow);
    env.loop.runUntilIdle();
    ASSERT_EQ(registry::projectPieces(project).size(), 4u);
    registry::setProjectName(project, "Home");
    host::ExperienceSettings(shop).setAppSetting("name", "Shopping");

    auto data = controller->settingsTab().projectSettingsData(project);
    EXPECT_EQ(data["name"], "Home");
    EXPECT_EQ(data["on"], true);
    json pieces = json::array({
        { { "id", notes }, { "name", "Notes" }, { "kind", "Notes" }, { "on", true } },
        { { "id", shop }, { "name", "Shopping" }, { "kind", controllers.appController(shop)->app().kind() }, { "on", true } },
        { { "id", flow }, { "name", "Watcher" }, { "kind", "Automation" }, { "on", true } },
    });
    EXPECT_EQ(data["pieces"], pieces);

    // Every piece off; then one without any "on".
    for (const auto& id : { notes, shop, flow })
        host::ExperienceSettings(id).setAppSetting("on", "off");
    EXPECT_EQ(controller->settingsTab().projectSettingsData(project)["on"], false);
    host::ExperienceSettings(shop).setAppSetting("on", std::nullopt);
    EXPECT_EQ(controller->settingsTab().projectSettingsData(project)["on"], true);

    // Without a stored name the first living piece names the project; without one, "New app".
    registry::setProjectName(project, std::nullopt);
    host::ExperienceSettings(notes).setAppSetting("name", "Jottings");
    EXPECT_EQ(controller->settingsTab().projectSettingsData(project)["name"], "Jottings");
    auto empty = registry::newProject();
    EXPECT_EQ(controller->settingsTab().projectSettingsData(empty), json({ { "name", "New app" }, { "on", false }, { "pieces", json::array() } }));
}

TEST_F(PersonalizeWindowControllerSettingsTest, TheSettingsActionSendsTheProjectInTheProjectViewElseTheApp)
{
    openWithApp();
    auto project = *registry::projectOfApp(appId);
    post(R"({"action":"settings"})");
    EXPECT_EQ(methods(), (Strings { "projectSettings", "settings" }));

    // One app is no project view, even when the view says project.
    registry::setProjectView(registry::ProjectView::Project);
    env.loop.runUntilIdle();
    calls();
    post(R"({"action":"settings"})");
    EXPECT_EQ(methods(), (Strings { "projectSettings", "settings" }));

    host::addNewApp(project, "shop");
    env.loop.runUntilIdle();
    calls();
    post(R"({"action":"settings"})");
    auto sent = calls();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "projectSettings");
    EXPECT_EQ(sent[0].arguments[0]["pieces"].size(), 2u);
}

TEST_F(PersonalizeWindowControllerSettingsTest, SuggestingAnExampleOpensTheNewAppViewUnlessBusy)
{
    openWithApp();
    controller->run().working = true;
    EXPECT_FALSE(controller->suggestExample("notes-daily"));
    EXPECT_TRUE(methods().empty());
    EXPECT_TRUE(controller->window().isVisible());

    controller->run().working = false;
    EXPECT_TRUE(controller->suggestExample(std::nullopt));
    EXPECT_EQ(methods(), Strings { "newApp" });
    EXPECT_TRUE(controller->sidebar().picking());
    EXPECT_TRUE(controller->suggestExample("notes-daily"));
    auto sent = calls();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method, "suggest");
    EXPECT_EQ(sent.back().arguments, json::array({ "notes-daily" }));
}

TEST_F(PersonalizeWindowControllerSettingsTest, OpeningAnAppsSettingsSelectsTheTabLater)
{
    openWithApp();
    auto other = *host::newAppOfKind("anything");
    host::selectApp(appId);
    env.loop.runUntilIdle();
    calls();

    // The current app: the page over the chat closes, and the tab follows 0.4 s later.
    controller->setOpenPage(&mainwindow::OrvaneSettings::shared());
    controller->openAppSettings(appId);
    EXPECT_EQ(controller->openPage(), nullptr);
    EXPECT_EQ(registry::currentAppId(), appId);
    env.loop.advanceBy(399ms);
    EXPECT_TRUE(methods().empty());
    env.loop.advanceBy(1ms);
    auto sent = calls();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "tab");
    EXPECT_EQ(sent[0].arguments, json::array({ "settings" }));
    EXPECT_EQ(main().selectedTab(), 3);

    // An id that is no created app is not switched to; another app is.
    controller->openAppSettings("never");
    env.loop.advanceBy(400ms);
    EXPECT_EQ(registry::currentAppId(), appId);
    controller->openAppSettings(other);
    env.loop.advanceBy(400ms);
    EXPECT_EQ(registry::currentAppId(), other);
    EXPECT_EQ(main().selectedTab(), 3);
}

TEST_F(PersonalizeWindowControllerSettingsTest, AChatTextWaitsForTheSwitchAndStaysWithTheWorkingApp)
{
    openWithApp();
    auto other = *host::newAppOfKind("anything");
    host::selectApp(appId);
    env.loop.runUntilIdle();
    calls();

    controller->run().working = true;
    controller->openChatWithText("Try again", other);
    env.loop.advanceBy(399ms);
    EXPECT_TRUE(methods().empty());
    env.loop.advanceBy(1ms);
    auto sent = calls();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "prefill");
    EXPECT_EQ(sent[0].arguments, json::array({ "Try again" }));
    EXPECT_EQ(registry::currentAppId(), appId);

    controller->run().working = false;
    controller->openChatWithText("Once more", other);
    env.loop.advanceBy(400ms);
    EXPECT_EQ(registry::currentAppId(), other);
    sent = calls();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method, "prefill");
}

TEST_F(PersonalizeWindowControllerSettingsTest, OpeningAnAppsChatSwitchesOrSelectsTheChatTab)
{
    openWithApp();
    auto other = *host::newAppOfKind("anything");
    host::selectApp(appId);
    env.loop.runUntilIdle();
    calls();
    auto chatTabs = [this] {
        auto names = methods();
        return std::count(names.begin(), names.end(), "tab");
    };

    // Another idle app: the switch alone selects its chat, and the page takes
    // the keys with its composer, so the person types at once.
    main().selectTab(3);
    auto focused = page().focusCount;
    controller->openAppChat(other);
    env.loop.runUntilIdle();
    EXPECT_EQ(registry::currentAppId(), other);
    EXPECT_EQ(chatTabs(), 1);
    EXPECT_EQ(main().selectedTab(), 0);
    EXPECT_GT(page().focusCount, focused);
    calls();

    // The current app, and another one while busy: the chat tab, no switch.
    main().selectTab(3);
    focused = page().focusCount;
    controller->openAppChat(other);
    env.loop.runUntilIdle();
    EXPECT_EQ(methods(), (Strings { "tab", "focus" }));
    EXPECT_EQ(main().selectedTab(), 0);
    EXPECT_EQ(page().focusCount, focused + 1);
    controller->run().working = true;
    controller->openAppChat(appId);
    env.loop.runUntilIdle();
    EXPECT_EQ(registry::currentAppId(), other);
    EXPECT_EQ(methods(), (Strings { "tab", "focus" }));
}

} // namespace
