#include "bridge/PermissionAnswers.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/AppFolderGrants.h"
#include "mainwindow/BuilderRequests.h"
#include "mainwindow/PermissionCards.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "registry/Projects.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using platform::PermissionState;
using Strings = std::vector<std::string>;

class RecordingRequests final : public mainwindow::BuilderRequests {
public:
    explicit RecordingRequests(Strings& sent) : m_sent(sent) { }
    void sendBuildRequest(const std::string& text, const std::vector<std::string>& images) override
    {
        EXPECT_TRUE(images.empty());
        m_sent.push_back(text);
    }

private:
    Strings& m_sent;
};

// Folder panels that wait for the test to answer as the person would, and
// the grants they lead to.
struct ScriptedFolders {
    struct Panel {
        std::optional<std::string> suggest;
        std::string appId;
        std::function<void(std::optional<fs::path>)> picked;
    };
    std::vector<Panel> panels; // the one still open last
    std::vector<std::pair<std::string, fs::path>> allowed; // app id, folder

    void answer(std::optional<fs::path> folder)
    {
        ASSERT_FALSE(panels.empty());
        auto picked = std::exchange(panels.back().picked, nullptr);
        ASSERT_TRUE(picked);
        picked(std::move(folder));
    }
    size_t open() const { return std::count_if(panels.begin(), panels.end(), [](const Panel& panel) { return bool(panel.picked); }); }
};

class ScriptedFolderGrants final : public mainwindow::AppFolderGrants {
public:
    explicit ScriptedFolderGrants(ScriptedFolders& folders) : m_folders(folders) { }
    void pickFolderForApp(const std::optional<std::string>& suggest, host::HTMLExperienceWindowController& app,
        std::function<void(std::optional<fs::path>)> picked) override
    {
        m_folders.panels.push_back({ suggest, app.appId(), std::move(picked) });
    }
    void allowFolder(host::HTMLExperienceWindowController& app, const fs::path& folder) override
    {
        m_folders.allowed.emplace_back(app.appId(), folder);
    }

private:
    ScriptedFolders& m_folders;
};

struct PersonalizeWindowControllerAccessTest : testing::Test {
    PersonalizeWindowControllerAccessTest()
    {
        env.defaults.set("ZelkAICreatedApps", Strings {});
        mainwindow::AppFolderGrantsSlot::shared().setGrants(std::make_unique<ScriptedFolderGrants>(folders));
        controller = &PersonalizeWindowController::shared();
        controller->setBuilderRequests(std::make_unique<RecordingRequests>(sent));
        post(json { { "action", "loaded" } });
        env.loop.runUntilIdle();
        newCalls();
    }

    // A created app, current, in a project of its own.
    std::string makeApp()
    {
        auto appId = *host::newAppOfKind("notes");
        host::selectApp(appId);
        env.loop.runUntilIdle();
        newCalls();
        return appId;
    }
    host::HTMLExperienceWindowController& app(const std::string& appId) { return *host::AppControllers::shared().appController(appId); }
    std::optional<std::string> setting(const std::string& appId, const std::string& key)
    {
        return host::ExperienceSettings(appId).appSetting(key);
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    platform::fake::FakePermissions& permissions() { return env.platform.grants; }
    void post(const json& body) { page().postMessage("personalize", body.dump()); }
    // The chat calls since the last look, as "method[arguments…]"; the
    // Settings tab's state, which has tests of its own, left out or by name only.
    Strings newCalls(bool withSettings = false)
    {
        Strings calls;
        for (const auto& script : test::newChatScripts(page(), m_seen))
            if (auto call = test::chatCall(script); call && (withSettings || call->method != "settings"))
                calls.push_back(call->method == "settings" ? call->method : call->method + call->arguments.dump());
        return calls;
    }

    test::TestEnvironment env;
    ScriptedFolders folders;
    PersonalizeWindowController* controller = nullptr;
    Strings sent;

private:
    size_t m_seen = 0;
};

TEST_F(PersonalizeWindowControllerAccessTest, AllowSwitchesTheKindsOnAndAsksForEachFolderInTurnBeforeTheSentence)
{
    auto appId = makeApp();
    post({ { "action", "access" }, { "kinds", { "clipboard", "files" } }, { "allow", true }, { "folders", { "documents" } },
        { "items", json::array({ { { "kind", "clipboard" } }, { { "kind", "files" }, { "folder", "documents" } },
                       { { "kind", "files" }, { "folder", "downloads" } } }) } });
    EXPECT_EQ(setting(appId, "clipboard"), "on");
    EXPECT_EQ(setting(appId, "files"), "on");

    // One panel at a time, each for the acting app at its suggestion; nothing goes to the builder before the last.
    ASSERT_EQ(folders.panels.size(), 1u);
    EXPECT_EQ(folders.panels[0].suggest, "documents");
    EXPECT_EQ(folders.panels[0].appId, appId);
    auto invoices = env.home.path() / "Documents" / "Invoices";
    folders.answer(invoices);
    EXPECT_EQ(folders.allowed, (std::vector<std::pair<std::string, fs::path>> { { appId, invoices } }));
    ASSERT_EQ(folders.panels.size(), 2u);
    EXPECT_EQ(folders.panels[1].suggest, "downloads");
    EXPECT_TRUE(sent.empty());

    // A cancelled panel adds nothing.
    folders.answer(std::nullopt);
    env.loop.runUntilIdle();
    EXPECT_EQ(folders.allowed.size(), 1u);
    EXPECT_EQ(sent, Strings { "Allow clipboard and files for this app. Allowed folder: Invoices." });
    EXPECT_TRUE(permissions().prompts.empty());
}

TEST_F(PersonalizeWindowControllerAccessTest, NotNowSwitchesNothingAndAsksNothing)
{
    auto appId = makeApp();
    permissions().states["camera"] = PermissionState::NotAsked;
    post({ { "action", "access" }, { "kinds", { "clipboard", "files", "camera" } }, { "allow", false },
        { "items", json::array({ { { "kind", "clipboard" } }, { { "kind", "files" }, { "folder", "documents" } }, { { "kind", "camera" } } }) } });
    env.loop.runUntilIdle();
    for (const char* kind : { "clipboard", "files", "camera" })
        EXPECT_EQ(setting(appId, kind), std::nullopt) << kind;
    EXPECT_TRUE(folders.panels.empty());
    EXPECT_TRUE(permissions().prompts.empty());
    EXPECT_EQ(sent, Strings { "Not now: build it without clipboard, files and camera." });
}

TEST_F(PersonalizeWindowControllerAccessTest, APieceOfTheProjectGetsTheKindOrKeepsItPendingUntilItIsBuilt)
{
    auto appId = makeApp();
    auto project = *registry::projectOfApp(appId);
    auto shop = *host::addNewApp(project, "shop");
    post({ { "action", "access" }, { "kinds", { "clipboard", "internet" } }, { "allow", true },
        { "items", json::array({ { { "kind", "clipboard" }, { "piece", "later" } }, { { "kind", "internet" }, { "piece", "shop" } },
                       { { "kind", "files" }, { "piece", "later" }, { "folder", "desktop" } } }) } });
    EXPECT_EQ(setting(appId, "clipboard"), std::nullopt);
    EXPECT_EQ(setting(appId, "internet"), std::nullopt);
    EXPECT_EQ(setting(shop, "internet"), "on");

    // The chosen folder waits for the piece too.
    ASSERT_EQ(folders.panels.size(), 1u);
    auto desktop = env.home.path() / "Desktop" / "Shots";
    folders.answer(desktop);
    EXPECT_TRUE(folders.allowed.empty());
    auto pending = registry::takeProjectPending(project, "later");
    // Files as the item asks, and again with the folder.
    EXPECT_EQ(pending.access, (Strings { "clipboard", "files", "files" }));
    EXPECT_EQ(pending.folders, Strings { desktop.string() });
    EXPECT_EQ(sent, Strings { "Allow clipboard and internet for this app. Allowed folder: Shots." });
}

TEST_F(PersonalizeWindowControllerAccessTest, KindsOutsideTheLabelsChangeNoSetting)
{
    auto appId = makeApp();
    auto before = host::ExperienceSettings(appId).appSettings();
    // Neither the answer nor the switch touches any other key of the app's settings.
    post({ { "action", "access" }, { "kinds", { "apps" } }, { "allow", true } });
    post({ { "action", "access" }, { "kind", "name" }, { "allow", true }, { "items", json::array({ { { "kind", "name" } } }) } });
    for (const char* kind : { "name", "on", "aiEngine", "apps", "accessibility" }) {
        post({ { "action", "setAccess" }, { "kind", kind }, { "on", true } });
        post({ { "action", "askMac" }, { "kind", kind == std::string("accessibility") ? "menuBar" : kind } });
    }
    env.loop.runUntilIdle();
    EXPECT_EQ(host::ExperienceSettings(appId).appSettings(), before);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(newCalls().empty());
    EXPECT_TRUE(permissions().prompts.empty());
}

TEST_F(PersonalizeWindowControllerAccessTest, APlansBuildItSendsTheSentenceAndAppliesTheDraftOnlyWhenDraftsAreOn)
{
    auto appId = makeApp();
    auto folder = app(appId).folder();
    test::writeFile(folder / ".support" / "draft-123.html", "<p>the chosen draft</p>");
    for (bool drafts : { false, true }) {
        SCOPED_TRACE(drafts);
        online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(json { { "plan_draft", drafts } }));
        fs::remove(folder / "index.html");
        sent.clear();
        post({ { "action", "access" }, { "answer", "Build it" }, { "kinds", { "internet", "ai" } }, { "allow", true }, { "draft", "" },
            { "draftVersion", "123" } });
        env.loop.runUntilIdle();
        EXPECT_EQ(sent, Strings { "Build it. On for this app: internet and AI." });
        EXPECT_EQ(fs::exists(folder / "index.html"), drafts);
    }
    EXPECT_EQ(test::readFile(folder / "index.html"), "<p>the chosen draft</p>");

    // Without a known kind the answer words alone go to the builder.
    sent.clear();
    post({ { "action", "access" }, { "answer", "Build it" }, { "kinds", { "apps" } } });
    EXPECT_EQ(sent, Strings { "Build it" });
}

TEST_F(PersonalizeWindowControllerAccessTest, SwitchingAKindOnAsksTheSystemOnceAndARefusalBlocksIt)
{
    auto appId = makeApp();
    permissions().states["camera"] = PermissionState::NotAsked;
    post({ { "action", "setAccess" }, { "kind", "camera" }, { "on", false } });
    env.loop.runUntilIdle();
    EXPECT_EQ(setting(appId, "camera"), "off");
    EXPECT_TRUE(permissions().prompts.empty());
    // The tab goes again for the access change's notice and for the action.
    EXPECT_EQ(newCalls(true), (Strings { "settings", "settings" }));

    // Switched on, it goes once more after the system's answer.
    post({ { "action", "setAccess" }, { "kind", "camera" }, { "on", true } });
    EXPECT_EQ(setting(appId, "camera"), "on");
    EXPECT_EQ(permissions().prompts, Strings { "camera" });
    permissions().answer(false);
    env.loop.runUntilIdle();
    EXPECT_EQ(newCalls(true), (Strings { "settings", "settings", "settings", R"(macBlocked["camera"])" }));
    EXPECT_EQ(controller->permissionCards().blockedOnMac(), std::set<std::string> { "camera" });
    EXPECT_EQ(permissions().prompts.size(), 1u);
}

// Typing on turns on the desktop's accessibility switch, which some programs
// wait for before they show their fields; with no accessibility bus there is
// nothing to turn on, and the tab says why.
TEST_F(PersonalizeWindowControllerAccessTest, TypingOnTurnsOnTheDesktopsAccessibility)
{
    using Switch = platform::Accessibility::DesktopSwitch;
    struct Case {
        Switch before;
        int turnedOn;
    };
    for (const Case& c : { Case { Switch::Off, 1 }, Case { Switch::Unknown, 1 }, Case { Switch::On, 0 }, Case { Switch::NoBus, 0 } }) {
        SCOPED_TRACE(static_cast<int>(c.before));
        auto appId = makeApp();
        env.platform.controls.desktop = c.before;
        env.platform.controls.turnedOn = 0;
        post({ { "action", "setAccess" }, { "kind", "typing" }, { "on", true } });
        EXPECT_EQ(setting(appId, "typing"), "on");
        EXPECT_EQ(env.platform.controls.turnedOn, c.turnedOn);
        post({ { "action", "setAccess" }, { "kind", "typing" }, { "on", false } });
        EXPECT_EQ(env.platform.controls.turnedOn, c.turnedOn) << "switching typing off leaves the desktop as it is";
    }
}

TEST_F(PersonalizeWindowControllerAccessTest, ARefusalAndAChosenFolderEndTheSentence)
{
    auto appId = makeApp();
    permissions().states["camera"] = PermissionState::NotAsked;
    post({ { "action", "access" }, { "kinds", { "files", "camera" } }, { "allow", true },
        { "items", json::array({ { { "kind", "files" }, { "folder", "documents" } }, { { "kind", "camera" } } }) } });
    // The folder first, then the system's prompt.
    EXPECT_FALSE(permissions().isPrompting());
    folders.answer(env.home.path() / "Invoices");
    env.loop.runUntilIdle();
    EXPECT_EQ(permissions().prompts, Strings { "camera" });
    EXPECT_TRUE(sent.empty());
    permissions().answer(false);
    env.loop.runUntilIdle();
    EXPECT_EQ(newCalls(), Strings { R"(macBlocked["camera"])" });
    EXPECT_EQ(sent, Strings { "Allow files and camera for this app. This computer said no to: camera. Allowed folder: Invoices." });

    // Granted with no folder chosen: the sentence as it is.
    permissions().states["camera"] = PermissionState::NotAsked;
    sent.clear();
    post({ { "action", "access" }, { "kinds", { "camera" } }, { "allow", true } });
    permissions().answer(true);
    env.loop.runUntilIdle();
    EXPECT_EQ(sent, Strings { "Allow camera for this app." });
}

TEST_F(PersonalizeWindowControllerAccessTest, AnExampleBuildWaitingForTheAnswerGetsItAndTheSentenceIsThePersonsMessage)
{
    makeApp();
    std::optional<bool> granted;
    controller->run().exampleBuild = [&granted](bool allowed) { granted = allowed; };
    post({ { "action", "access" }, { "kinds", { "clipboard", "microphone" } }, { "allow", true } });
    EXPECT_EQ(granted, true);
    EXPECT_FALSE(controller->run().exampleBuild);
    EXPECT_EQ(newCalls(), Strings { R"(add["user","Allow clipboard and microphone and dictation for this app.",[],""])" });
    EXPECT_EQ(controller->entries().back().text, "Allow clipboard and microphone and dictation for this app.");
    EXPECT_EQ(controller->entries().back().type, "user");
    env.loop.runUntilIdle();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(folders.panels.empty());
}

// The page scripts of a scanned app and the system's answers.
struct ScanCase {
    const char* name;
    std::map<std::string, std::string> files; // relative to the scanned folder
    std::map<std::string, PermissionState> states;
    Strings calls;
};

TEST_F(PersonalizeWindowControllerAccessTest, AScanCardsWhatTheAppsPagesNeedAndTheSystemDoesNotAllow)
{
    env.platform.app.accessibilityTrusted = false;
    const std::vector<ScanCase> cases = {
        { "listen, never asked", { { "app.js", "zelk.listen()" } }, { { "microphone", PermissionState::NotAsked } },
            { R"(macNeeded["microphone","ask"])" } },
        { "listen, allowed", { { "app.js", "zelk.listen()" } }, {}, {} },
        { "listen, refused, in a page", { { "pages/index.html", "<script>\n  zelk.listen({ lang: 'en' })</script>" } },
            { { "microphone", PermissionState::Refused } }, { R"(macNeeded["microphone","off"])" } },
        { "typing, single quotes", { { "app.js", "zelk.on('typing', f)" } }, {}, { R"(macNeeded["accessibility","off"])" } },
        { "typing, double quotes", { { "app.js", "zelk.on(\"typing\", f)" } }, {}, { R"(macNeeded["accessibility","off"])" } },
        { "the word typing", { { "app.js", "// typing is fun; zelk.on('click')" } }, {}, {} },
        { "hidden, other kinds of file and node_modules",
            { { ".support/app.js", "zelk.listen()" }, { "notes.txt", "zelk.listen()" }, { "node_modules/x/index.js", "zelk.listen()" },
                { ".hidden.js", "zelk.listen()" } },
            { { "microphone", PermissionState::NotAsked } }, {} },
        { "each kind in table order", { { "a.js", "zelk.record.start(); zelk.contacts.all()" }, { "b.js", "zelk.calendar.events()" } },
            { { "screen", PermissionState::NotAsked }, { "contacts", PermissionState::Refused }, { "calendar", PermissionState::NotAsked } },
            { R"(macNeeded["calendar","ask"])", R"(macNeeded["contacts","off"])", R"(macNeeded["screen","ask"])" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto appId = makeApp();
        // The scan covers the whole project of the app.
        auto root = registry::projectFolderURL(*registry::projectOfApp(appId));
        for (const auto& [path, text] : c.files)
            test::writeFile(root / path, text);
        permissions().states = c.states;
        controller->permissionCards().scanAppForMacNeeds();
        env.loop.runUntilIdle();
        EXPECT_EQ(newCalls(), c.calls);
        // An open card gets no second one.
        controller->permissionCards().scanAppForMacNeeds();
        env.loop.runUntilIdle();
        EXPECT_TRUE(newCalls().empty());
        for (auto open = controller->permissionCards().blockedOnMac(); const auto& kind : open)
            controller->permissionCards().noteMacAllowed(PermissionState::Allowed, kind);
        newCalls();
        sent.clear();
    }
}

TEST_F(PersonalizeWindowControllerAccessTest, TheAccessibilityCardOfATrustedProgramFollowsReadingOtherProgramsText)
{
    env.platform.app.accessibilityTrusted = true;
    auto refusal = bridge::permissionDeniedText(core::env(), "accessibility");
    const std::vector<std::pair<PermissionState, Strings>> cases = {
        { PermissionState::Allowed, {} },
        { PermissionState::NotAsked, { R"(macNeeded["accessibility","ask"])" } },
        { PermissionState::Refused, { "macNeeded" + json::array({ "accessibility", "off", refusal }).dump() } },
    };
    for (const auto& [state, calls] : cases) {
        SCOPED_TRACE(static_cast<int>(state));
        auto appId = makeApp();
        test::writeFile(registry::projectFolderURL(*registry::projectOfApp(appId)) / "app.js", "zelk.system.focused()");
        permissions().states = { { "accessibility", state } };
        controller->permissionCards().scanAppForMacNeeds();
        env.loop.runUntilIdle();
        EXPECT_EQ(newCalls(), calls);
        for (auto open = controller->permissionCards().blockedOnMac(); const auto& kind : open)
            controller->permissionCards().noteMacAllowed(PermissionState::Allowed, kind);
        newCalls();
        sent.clear();
    }

    // Asking turns the desktop's switch on through the permissions.
    permissions().states = { { "accessibility", PermissionState::NotAsked } };
    permissions().prompts.clear();
    post({ { "action", "askMac" }, { "kind", "accessibility" } });
    EXPECT_EQ(permissions().prompts, Strings { "accessibility" });
}

TEST_F(PersonalizeWindowControllerAccessTest, AnAccessibilityCardSaysWhyWhereTheDesktopNeverAllowsIt)
{
    env.platform.app.accessibilityTrusted = false;
    env.platform.app.otherProgramsRefusalText = "this session shows no other program";
    auto appId = makeApp();
    test::writeFile(registry::projectFolderURL(*registry::projectOfApp(appId)) / "app.js", "zelk.on('typing', f); zelk.listen()");
    permissions().states = { { "microphone", PermissionState::NotAsked } };
    controller->permissionCards().scanAppForMacNeeds();
    env.loop.runUntilIdle();
    EXPECT_EQ(newCalls(),
        (Strings { R"(macNeeded["accessibility","off","this session shows no other program",true])", R"(macNeeded["microphone","ask"])" }));
}

TEST_F(PersonalizeWindowControllerAccessTest, AnAppOutsideEveryProjectScansItsOwnFolder)
{
    auto& current = controller->targetAppController();
    ASSERT_FALSE(registry::projectOfApp(current.appId()));
    test::writeFile(current.folder() / "app.js", "zelk.location.current()");
    permissions().states["location"] = PermissionState::NotAsked;
    controller->permissionCards().scanAppForMacNeeds();
    env.loop.runUntilIdle();
    EXPECT_EQ(newCalls(), Strings { R"(macNeeded["location","ask"])" });
}

TEST_F(PersonalizeWindowControllerAccessTest, KindsTurnedOnMeanwhileAreMarkedAndToldToAnIdleBuilder)
{
    makeApp();
    for (const char* kind : { "camera", "microphone", "location" })
        controller->permissionCards().noteMacBlocked(kind);
    newCalls();
    permissions().states = { { "location", PermissionState::Refused } };
    controller->permissionCards().recheckBlockedOnMac();
    env.loop.runUntilIdle();
    EXPECT_EQ(newCalls(), (Strings { R"(macUnblocked["camera"])", R"(macUnblocked["microphone"])" }));
    EXPECT_EQ(sent, (Strings { "I've just turned on camera in the desktop's settings.",
                        "I've just turned on microphone and dictation in the desktop's settings." }));
    EXPECT_EQ(controller->permissionCards().blockedOnMac(), std::set<std::string> { "location" });

    // Busy, the builder hears nothing; the card turns all the same.
    sent.clear();
    controller->run().working = true;
    permissions().states.clear();
    controller->permissionCards().recheckBlockedOnMac();
    EXPECT_EQ(newCalls(), Strings { R"(macUnblocked["location"])" });
    EXPECT_TRUE(sent.empty());
    controller->run().working = false;
}

TEST_F(PersonalizeWindowControllerAccessTest, ThePermissionCardsButtonsAskOrOpenTheSettings)
{
    makeApp();
    permissions().states["camera"] = PermissionState::NotAsked;
    controller->permissionCards().noteMacNeeded(PermissionState::NotAsked, "camera");
    newCalls();
    // Refused when asked: the card says so; granted: it turns.
    post({ { "action", "askMac" }, { "kind", "camera" } });
    permissions().answer(false);
    env.loop.runUntilIdle();
    EXPECT_EQ(newCalls(), Strings { R"(macNeeded["camera","off"])" });
    permissions().states["camera"] = PermissionState::NotAsked;
    post({ { "action", "askMac" }, { "kind", "camera" } });
    permissions().answer(true);
    env.loop.runUntilIdle();
    EXPECT_EQ(newCalls(), Strings { R"(macUnblocked["camera"])" });

    auto& apps = env.platform.apps;
    for (const char* kind : { "microphone", "accessibility", "bogus", "" })
        post({ { "action", "openMacPrivacy" }, { "kind", kind } });
    post({ { "action", "openNotificationSettings" } });
    EXPECT_EQ(apps.settingsPanels, (Strings { "microphone", "universal-access", "notifications" }));
}

} // namespace
