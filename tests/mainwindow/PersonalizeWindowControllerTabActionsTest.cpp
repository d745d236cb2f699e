#include "builder/BuilderEngines.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/AppNames.h"
#include "host/AppIcon.h"
#include "host/EditingWebView.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/IconSet.h"
#include "mainwindow/ActivityTab.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "registry/AppList.h"
#include "registry/Issues.h"
#include "registry/Projects.h"
#include "registry/ZelkAIMode.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace fs = std::filesystem;

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using Calls = std::vector<std::string>;

constexpr int kFirstButton = 1000;
constexpr int kSecondButton = 1001;

// The main window with its page loaded over a fresh profile.
struct PersonalizeWindowControllerTabActionsTest : testing::Test {
    PersonalizeWindowControllerTabActionsTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        controller = &PersonalizeWindowController::shared();
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    platform::fake::FakeMainWindow& main() { return static_cast<platform::fake::FakeMainWindow&>(controller->mainWindow()); }
    void post(const json& body)
    {
        page().postMessage("personalize", body.dump());
        env.loop.runUntilIdle();
    }
    void postLoaded()
    {
        post({ { "action", "loaded" } });
        newCalls();
    }
    Calls newCalls() { return test::newChatScripts(page(), m_seen); }
    // The arguments of the page's calls of `method` since the last look.
    std::vector<json> callsOf(const std::string& method)
    {
        std::vector<json> found;
        for (const auto& script : newCalls())
            if (auto call = test::chatCall(script); call && call->method == method)
                found.push_back(call->arguments);
        return found;
    }
    static std::string appName(const std::string& appId) { return host::AppNames(appId, folderOf(appId)).appName(); }
    static fs::path folderOf(const std::string& appId) { return host::AppControllers::shared().appController(appId)->folder(); }
    // Journal lines, oldest first, as {"at", "kind", "text"}.
    static void writeJournal(const std::string& appId, const std::vector<std::array<std::string, 3>>& lines)
    {
        std::string text;
        for (const auto& [at, kind, line] : lines)
            text += json { { "at", at }, { "kind", kind }, { "text", line }, { "by", "app" } }.dump() + "\n";
        test::writeFile(folderOf(appId) / ".support" / "activity.jsonl", text);
    }
    std::vector<platform::AlertRequest>& alerts() { return env.platform.alerts.shown; }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;

private:
    size_t m_seen = 0;
};

std::vector<std::string> texts(const json& lines)
{
    std::vector<std::string> found;
    for (const auto& line : lines)
        found.push_back(line.value("text", ""));
    return found;
}

TEST_F(PersonalizeWindowControllerTabActionsTest, TabSelectsTheTitleBarTabByNameAndTellsThePageNothing)
{
    postLoaded();
    const std::pair<json, int> cases[] = { { "history", 1 }, { "settings", 3 }, { "versions", 0 }, { json(), 0 } };
    for (const auto& [name, index] : cases) {
        SCOPED_TRACE(name.dump());
        main().selectTab(2);
        json body { { "action", "tab" } };
        if (!name.is_null())
            body["name"] = name;
        post(body);
        EXPECT_EQ(main().selectedTab(), index);
        EXPECT_TRUE(newCalls().empty());
    }
}

TEST_F(PersonalizeWindowControllerTabActionsTest, ActivityLinesFoldAnIssueUnderItsNewestLine)
{
    auto notes = *host::newAppOfKind("notes");
    env.loop.runUntilIdle();
    postLoaded();
    const std::string failed = "Couldn\u2019t read \u201ca.txt\u201d at line 12";
    writeJournal(notes, {
                            { "2026-01-01T10:00:00Z", "error", failed },
                            { "2026-01-01T10:01:00Z", "error", "Notifications are off" },
                            { "2026-01-01T10:02:00Z", "error", failed },
                            { "2026-01-01T10:03:00Z", "done", "Saved" },
                            { "2026-01-01T10:04:00Z", "error", failed },
                            { "2026-01-01T10:05:00Z", "error", failed },
                            { "2026-01-01T10:06:00Z", "error", failed },
                        });
    auto* app = host::AppControllers::shared().appController(notes);
    registry::Issues::shared().ignoreIssue(*app, "needs notifications");
    env.loop.runUntilIdle();
    newCalls();

    post({ { "action", "activity" } });
    auto sent = callsOf("activity");
    ASSERT_EQ(sent.size(), 1u);
    const auto& lines = sent[0][0];
    ASSERT_EQ(lines.size(), 7u);
    const std::string key = "couldn\u2019t read \u2026 at line #";
    // Newest first: five open errors, the newest with the actions.
    for (int index : { 0, 1, 2, 4, 6 }) {
        SCOPED_TRACE(index);
        EXPECT_EQ(lines[index]["key"], key);
        EXPECT_EQ(lines[index]["open"], true);
        EXPECT_EQ(lines[index].contains("actions"), index == 0);
        EXPECT_EQ(lines[index]["text"], failed);
        EXPECT_EQ(lines[index]["piece"], notes);
    }
    EXPECT_FALSE(lines[3].contains("key"));
    EXPECT_EQ(lines[5]["key"], "needs notifications");
    EXPECT_FALSE(lines[5].contains("open"));
    EXPECT_FALSE(lines[5].contains("actions"));
}

TEST_F(PersonalizeWindowControllerTabActionsTest, ProjectActivityJoinsItsAppsNewestFirstUpToThreeHundred)
{
    auto notes = *host::newAppOfKind("notes");
    auto project = *registry::projectOfApp(notes);
    auto shop = *host::addNewApp(project, "shop");
    env.loop.runUntilIdle();
    registry::setProjectName(project, "Home");
    postLoaded();
    writeJournal(notes, { { "2026-01-01T10:00:00Z", "info", "first" }, { "2026-01-01T10:03:00Z", "error", "Notifications are off" } });
    writeJournal(shop, { { "2026-01-01T10:01:00Z", "info", "second" }, { "2026-01-01T10:02:00Z", "done", "third" } });
    registry::setProjectView(registry::ProjectView::Project);
    env.loop.runUntilIdle();
    newCalls();

    auto activity = [&] {
        post({ { "action", "activity" } });
        auto sent = callsOf("activity");
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? json::array() : sent[0][0];
    };
    auto joined = activity();
    auto names = texts(joined);
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(joined[0]["key"], "needs notifications");
    EXPECT_EQ(joined[0]["piece"], notes);
    EXPECT_EQ(joined[1]["piece"], shop);
    EXPECT_EQ(joined[3]["piece"], notes);
    for (const auto& [index, text] : { std::pair { 0, "Notifications are off" }, { 1, "third" }, { 2, "second" }, { 3, "first" } }) {
        SCOPED_TRACE(text);
        auto name = names[index];
        auto separator = name.find(" \u00b7 ");
        ASSERT_NE(separator, std::string::npos);
        EXPECT_EQ(name.substr(separator + std::string(" \u00b7 ").size()), text);
        EXPECT_GT(separator, 0u);
    }

    // A third app without lines changes nothing.
    host::addNewApp(project, "empty");
    env.loop.runUntilIdle();
    newCalls();
    EXPECT_EQ(activity(), joined);

    // Only the 300 newest lines of all apps go to the page.
    std::vector<std::array<std::string, 3>> many;
    for (int minute = 0; minute < 200; ++minute) {
        char at[32];
        std::snprintf(at, sizeof at, "2026-02-01T%02d:%02d:00Z", minute / 60, minute % 60);
        many.push_back({ at, "info", "line " + std::to_string(minute) });
    }
    writeJournal(notes, many);
    writeJournal(shop, many);
    auto cut = activity();
    ASSERT_EQ(cut.size(), 300u);
    EXPECT_EQ(cut[0]["at"], "2026-02-01T03:19:00Z");
    EXPECT_EQ(cut[299]["at"], "2026-02-01T00:50:00Z");

    // One app's view lists its own lines untagged.
    registry::setProjectView(registry::ProjectView::Piece);
    env.loop.runUntilIdle();
    auto own = activity();
    ASSERT_EQ(own.size(), 200u);
    EXPECT_EQ(own[0]["text"], "line 199");
}

TEST_F(PersonalizeWindowControllerTabActionsTest, ReviewingAnAppOpensItsActivityOnTheIssuesFilterOnce)
{
    auto notes = *host::newAppOfKind("notes");
    auto shop = *host::newAppOfKind("anything");
    host::selectApp(notes);
    env.loop.runUntilIdle();
    postLoaded();
    registry::setProjectView(registry::ProjectView::Project);

    // While the builder works the window only comes forward.
    controller->run().working = true;
    controller->showAppActivity(shop);
    env.loop.runUntilIdle();
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_EQ(registry::currentAppId(), notes);
    EXPECT_FALSE(controller->activity().showWarnings());
    EXPECT_EQ(registry::projectView(), registry::ProjectView::Project);
    controller->run().working = false;
    newCalls();

    struct Case {
        const char* name;
        std::string appId;
    };
    for (const auto& c : { Case { "the current app", notes }, Case { "another app", shop } }) {
        SCOPED_TRACE(c.name);
        main().selectTab(0);
        controller->showAppActivity(c.appId);
        env.loop.runUntilIdle();
        EXPECT_EQ(registry::currentAppId(), c.appId);
        EXPECT_EQ(registry::projectView(), registry::ProjectView::Piece);
        EXPECT_EQ(main().selectedTab(), 2);
        auto calls = newCalls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), R"(chat.tab(...["activity"]))"), calls.end());

        post({ { "action", "activity" } });
        calls = newCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(test::chatCall(calls[0])->method, "activity");
        EXPECT_EQ(calls[1], R"(chat.activityFilter(...["issues"]))");
        post({ { "action", "activity" } });
        calls = newCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(test::chatCall(calls[0])->method, "activity");
    }
}

TEST_F(PersonalizeWindowControllerTabActionsTest, PieceSwitchesRefreshTheProjectSettingsEvenWithoutAnId)
{
    auto notes = *host::newAppOfKind("notes");
    auto project = *registry::projectOfApp(notes);
    env.loop.runUntilIdle();
    postLoaded();

    post({ { "action", "setPieceOn" } });
    auto sent = callsOf("projectSettings");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0]["on"], true);

    post({ { "action", "setPieceOn" }, { "id", notes }, { "on", false } });
    EXPECT_FALSE(host::ExperienceSettings(notes).isAppOn());
    sent = callsOf("projectSettings");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0]["on"], false);

    post({ { "action", "setProjectOn" } });
    EXPECT_TRUE(host::ExperienceSettings(notes).isAppOn());
    EXPECT_EQ(callsOf("projectSettings").size(), 1u);
    EXPECT_EQ(registry::projectOfApp(notes), project);
}

TEST_F(PersonalizeWindowControllerTabActionsTest, RenamingAProjectTrimsAndKeepsFortyCharacters)
{
    auto notes = *host::newAppOfKind("notes");
    auto project = *registry::projectOfApp(notes);
    env.loop.runUntilIdle();
    postLoaded();
    registry::setProjectName(project, "Before");
    const std::string fifty(50, 'x');
    const std::pair<std::string, std::string> cases[] = {
        { "  My project  ", "My project" },
        { fifty, fifty.substr(0, 40) },
        { "   ", fifty.substr(0, 40) },
        { "Two\nlines ", "Two\nlines" },
    };
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        post({ { "action", "renameProject" }, { "name", name } });
        EXPECT_EQ(registry::projectName(project), stored);
    }
}

TEST_F(PersonalizeWindowControllerTabActionsTest, ModelAppearanceAndCopiesChangeOnlyForTheirOwnValues)
{
    host::newAppOfKind("notes");
    env.loop.runUntilIdle();
    postLoaded();

    post({ { "action", "setModel" }, { "model", "haiku" } });
    EXPECT_FALSE(env.defaults.string(builder::kBuildModelKey));
    EXPECT_TRUE(callsOf("mode").empty());
    post({ { "action", "setModel" }, { "model", "sonnet" } });
    EXPECT_EQ(env.defaults.string(builder::kBuildModelKey), "sonnet");
    EXPECT_EQ(callsOf("mode").size(), 1u);

    auto& pasteboard = env.platform.clipboard;
    const std::string longest(2000, 'a');
    post({ { "action", "copySample" }, { "text", longest + "b" } });
    EXPECT_EQ(pasteboard.changeCount(), 0);
    post({ { "action", "copySample" }, { "text", "" } });
    EXPECT_EQ(pasteboard.changeCount(), 0);
    post({ { "action", "copySample" }, { "text", longest } });
    EXPECT_EQ(pasteboard.contents().text, longest);

    post({ { "action", "copyLink" } });
    auto link = pasteboard.contents().text.value_or("");
    EXPECT_NE(link.find("://" + registry::currentAppId()), std::string::npos) << link;
}

TEST_F(PersonalizeWindowControllerTabActionsTest, DeletionAsksFirstWithTheClipboardSentencesAndNotWhileBusyForApps)
{
    auto clipboard = *host::newAppOfKind("clipboard");
    host::selectApp(clipboard);
    env.loop.runUntilIdle();
    postLoaded();
    const std::string kept = "Everything it keeps will be deleted";
    const std::string shared = ", including the clipboard history your other Clipboard Managers show too";
    const std::string stays = ". Its design, features and versions stay. This can't be undone.";

    env.platform.alerts.script = { kSecondButton, kSecondButton };
    post({ { "action", "deleteData" } });
    post({ { "action", "deleteApp" } });
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_EQ(alerts()[0].informative, kept + stays);
    EXPECT_EQ(alerts()[0].buttons, (std::vector<std::string> { "Delete", "Cancel" }));
    EXPECT_TRUE(alerts()[0].destructive);
    EXPECT_EQ(alerts()[0].message, "Delete all of " + appName(clipboard) + "\u2019s data?");
    EXPECT_EQ(alerts()[1].informative,
        "Its window, features, versions and chat go to the Trash, and what it keeps is deleted. The clipboard history stays until you delete it.");
    EXPECT_EQ(alerts()[1].message, "Delete " + appName(clipboard) + "?");
    EXPECT_EQ(alerts()[1].buttons, (std::vector<std::string> { "Delete App", "Cancel" }));
    EXPECT_EQ(registry::createdAppIds(), std::vector<std::string> { clipboard });

    // A second clipboard app shares its history.
    auto second = *host::newAppOfKind("clipboard");
    host::selectApp(clipboard);
    env.loop.runUntilIdle();
    // Confirmed, what the app keeps goes and the app stays.
    auto screenshots = folderOf(clipboard) / ".support" / "screenshots";
    test::writeFile(screenshots / "shot.png", "png");
    env.platform.alerts.script = { kFirstButton };
    post({ { "action", "deleteData" } });
    EXPECT_EQ(alerts().back().informative, kept + shared + stays);
    EXPECT_FALSE(fs::exists(screenshots));
    EXPECT_EQ(registry::createdAppIds().size(), 2u);

    // While the builder works only the data question is asked.
    controller->run().working = true;
    alerts().clear();
    env.platform.alerts.script = { kSecondButton };
    post({ { "action", "deleteApp" } });
    post({ { "action", "deleteProject" } });
    post({ { "action", "deleteData" } });
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].buttons.front(), "Delete");
    controller->run().working = false;

    // Deleting both apps brings back the first run.
    newCalls();
    env.platform.alerts.script = { kFirstButton };
    post({ { "action", "deleteApp" } });
    EXPECT_EQ(registry::createdAppIds(), std::vector<std::string> { second });
    auto calls = newCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "chat.clear(...[])"), 0);
    env.platform.alerts.script = { kFirstButton };
    post({ { "action", "deleteApp" } });
    EXPECT_TRUE(registry::createdAppIds().empty());
    calls = newCalls();
    auto clear = std::find(calls.begin(), calls.end(), "chat.clear(...[])");
    ASSERT_NE(clear, calls.end());
    // The first run follows the cleared chat.
    EXPECT_NE(clear + 1, calls.end());
}

TEST_F(PersonalizeWindowControllerTabActionsTest, DeletingAProjectCountsItsPieceListAndDeletesItsApps)
{
    auto notes = *host::newAppOfKind("notes");
    auto project = *registry::projectOfApp(notes);
    env.loop.runUntilIdle();
    postLoaded();
    registry::setProjectName(project, "Home");

    env.platform.alerts.script = { kSecondButton };
    post({ { "action", "deleteProject" } });
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].message, "Delete Home?");
    EXPECT_EQ(alerts()[0].informative, "Its 1 piece, their versions, chat and everything they keep go to the Trash.");

    auto shop = *host::addNewApp(project, "shop");
    registry::addAppToProject("gone", "gone", project, registry::FolderNaming::KeepName);
    auto other = *host::newAppOfKind("anything");
    host::selectApp(notes);
    env.loop.runUntilIdle();
    env.platform.alerts.script = { kFirstButton };
    post({ { "action", "deleteProject" } });
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_EQ(alerts()[1].informative, "Its 3 pieces, their versions, chat and everything they keep go to the Trash.");
    EXPECT_EQ(alerts()[1].buttons, (std::vector<std::string> { "Delete Project", "Cancel" }));
    EXPECT_EQ(registry::createdAppIds(), std::vector<std::string> { other });
    EXPECT_FALSE(registry::projectOfApp(shop));
}

TEST_F(PersonalizeWindowControllerTabActionsTest, NamesIconsAndPicturesChangeTheAppAndAPictureThatWontReadIsSaid)
{
    auto notes = *host::newAppOfKind("notes");
    host::selectApp(notes);
    env.loop.runUntilIdle();
    postLoaded();
    host::ExperienceSettings settings(notes);
    auto picture = host::AppIcon(notes, folderOf(notes)).iconImageURL();

    post({ { "action", "rename" }, { "name", "  Diary " } });
    EXPECT_EQ(settings.appSetting("name"), "Diary");
    EXPECT_EQ(appName(notes), "Diary");
    post({ { "action", "rename" } });
    EXPECT_FALSE(settings.appSetting("name"));

    // A picture that can't be read leaves the icon and says so; a cancelled panel changes nothing.
    auto& panels = env.platform.panels;
    post({ { "action", "pickIconImage" } });
    ASSERT_TRUE(panels.isShowing());
    EXPECT_EQ(panels.showing().message, "Choose a picture for " + appName(notes));
    EXPECT_FALSE(panels.showing().multiple);
    test::writeFile(env.home.path() / "broken.png", "not a picture");
    panels.choose({ env.home.path() / "broken.png" });
    env.loop.runUntilIdle();
    EXPECT_FALSE(settings.appSetting("icon"));
    EXPECT_EQ(callsOf("add"), (std::vector<json> { json::array({ "error", "That picture couldn't be read. Try a PNG or a JPG." }) }));
    post({ { "action", "pickIconImage" } });
    panels.cancel();
    env.loop.runUntilIdle();
    EXPECT_TRUE(newCalls().empty());

    test::writeFile(env.home.path() / "face.png", test::encodedPicture(40, 30, 0xff0000ff));
    post({ { "action", "pickIconImage" } });
    panels.choose({ env.home.path() / "face.png" });
    env.loop.runUntilIdle();
    EXPECT_EQ(settings.appSetting("icon"), "image");
    EXPECT_TRUE(fs::exists(picture));
    EXPECT_TRUE(callsOf("add").empty());

    // The picker's catalogue: every icon with its drawing and words.
    post({ { "action", "allIcons" } });
    auto icons = callsOf("allIcons");
    ASSERT_EQ(icons.size(), 1u);
    const auto& list = icons[0][0];
    EXPECT_EQ(list.size(), host::IconSet::shared().searchIcons().size());
    auto star = std::find_if(list.begin(), list.end(), [](const json& icon) { return icon[0] == "star"; });
    ASSERT_NE(star, list.end());
    EXPECT_EQ((*star)[1], host::IconSet::shared().iconSVG({ "star" }).at("star"));
    EXPECT_TRUE((*star)[2].is_string());

    // A symbol replaces the picture.
    post({ { "action", "setIcon" }, { "name", "star" } });
    EXPECT_EQ(settings.appSetting("icon"), "star");
    EXPECT_FALSE(fs::exists(picture));
}

TEST_F(PersonalizeWindowControllerTabActionsTest, OnlyAnOfferedEngineIsChosenAndCreditsNeverBoughtOpenTheOfferAlone)
{
    host::newAppOfKind("notes");
    env.loop.runUntilIdle();
    postLoaded();
    // No claude here: without AI, and credits once they are offered.
    online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(json { { "credits", true } }));
    ASSERT_EQ(registry::aiMode(), registry::ZelkAIMode::Prebuilt);
    controller->window().hide();

    for (const char* mode : { "zelkai_credits", "subscription:claude", "credits" }) {
        SCOPED_TRACE(mode);
        post({ { "action", "setMode" }, { "mode", mode } });
        EXPECT_EQ(registry::aiMode(), registry::ZelkAIMode::Prebuilt);
        EXPECT_TRUE(callsOf("mode").empty());
    }
    // The credits offer brings the window forward once the account has answered.
    EXPECT_TRUE(controller->window().isVisible());

    env.defaults.set("OrvaneCreditsBought", true);
    registry::setAIMode(registry::ZelkAIMode::Credits);
    post({ { "action", "setMode" }, { "mode", "prebuilt" } });
    EXPECT_EQ(registry::aiMode(), registry::ZelkAIMode::Credits) << "without AI is not offered once credits were bought";
    env.defaults.set("OrvaneCreditsBought", false);
    post({ { "action", "setMode" }, { "mode", "prebuilt" } });
    EXPECT_EQ(registry::aiMode(), registry::ZelkAIMode::Prebuilt);
    EXPECT_EQ(callsOf("mode").size(), 1u);
}

} // namespace
