#include "builder/AgentEvents.h"
#include "builder/ExperienceTestServer.h"
#include "builder/RunFiles.h"
#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/EditingWebView.h"
#include "host/SupportFolder.h"
#include "mainwindow/AppSettingsTab.h"
#include "mainwindow/NewAppFlow.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "registry/ActivityJournal.h"
#include "registry/AppList.h"
#include "registry/Issues.h"
#include "registry/Projects.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

using mainwindow::AppSettingsTab;
using mainwindow::ChatEntry;
using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using Calls = std::vector<std::string>;

struct PersonalizeWindowControllerChatTest : testing::Test {
    PersonalizeWindowControllerChatTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        controller = &PersonalizeWindowController::shared();
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    platform::fake::FakeMainWindow& main() { return static_cast<platform::fake::FakeMainWindow&>(controller->mainWindow()); }
    void postLoaded()
    {
        page().postMessage("personalize", R"({"action":"loaded"})");
        newCalls();
    }
    // The page calls run since the last look, without the appearance scripts;
    // the version list, the Settings tab's state and the mode in short, as
    // they have tests of their own.
    Calls newCalls()
    {
        auto calls = test::newChatScripts(page(), m_seen);
        for (auto& call : calls) {
            for (std::string method : { "chat.history(", "chat.mode(" })
                if (call.starts_with(method))
                    call = method + ")";
            if (call.starts_with("chat.settings("))
                call = "chat.settings";
        }
        return calls;
    }
    static std::string load(const json& list) { return "chat.load(...[" + list.dump() + "])"; }
    std::filesystem::path chatFile() { return host::supportFolderURL() / "chat.json"; }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;

private:
    size_t m_seen = 0;
};

TEST_F(PersonalizeWindowControllerChatTest, StepsAreKeptOncePerLabelAndReachThePageAfterLoaded)
{
    controller->run().turnChanges = true;
    controller->pushStep("search", "Reading files");
    controller->pushStep("search", "Reading files");
    controller->pushStep("file-pen", "Editing index.html");
    controller->pushStep("search", "Reading files");
    using Steps = std::vector<std::vector<std::string>>;
    EXPECT_EQ(controller->run().turnSteps,
        (Steps { { "search", "Reading files" }, { "file-pen", "Editing index.html" }, { "search", "Reading files" } }));
    EXPECT_TRUE(newCalls().empty());
    EXPECT_EQ(controller->pendingJS().size(), 4u);

    postLoaded();
    // The queued calls ran before the transcript.
    auto ran = page().evaluatedScripts;
    auto step = std::find(ran.begin(), ran.end(), R"(chat.step(...["file-pen","Editing index.html"]))");
    auto loaded = std::find(ran.begin(), ran.end(), "chat.load(...[[]])");
    EXPECT_LT(step, loaded);
    EXPECT_NE(loaded, ran.end());

    // While another app is viewed the page gets no step, but it is kept.
    controller->setViewing("other");
    controller->pushStep("check", "Checking");
    EXPECT_TRUE(newCalls().empty());
    EXPECT_EQ(controller->run().turnSteps.size(), 4u);
    controller->viewAppWhileWorking(registry::currentAppId());
    EXPECT_FALSE(controller->viewing().has_value());
}

TEST_F(PersonalizeWindowControllerChatTest, AnIssuesChangeTellsTheActivityTab)
{
    postLoaded();
    env.notifications.post(registry::Issues::issuesChangedName(), nullptr);
    env.loop.runUntilIdle();
    auto calls = newCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "chat.activityChanged(...[])");
}

TEST_F(PersonalizeWindowControllerChatTest, AgentLinesReachThePageUnlessAnotherAppIsViewedAndAreKeptEither)
{
    auto notes = *host::newAppOfKind("notes");
    host::selectApp(notes);
    env.loop.runUntilIdle();
    postLoaded();
    const std::vector<json> lines = {
        json::parse(R"({"type": "system", "subtype": "init", "session_id": "s-1"})"),
        json::parse(R"({"type": "assistant", "message": {"content": [{"type": "thinking", "thinking": "so"},
            {"type": "text", "text": " Adding a timer. "}, {"type": "tool_use", "name": "Edit", "input": {"file_path": "/x/index.html"}}]}})"),
        json::parse(R"({"type": "user", "message": {"content": []}})"),
        json::parse(R"({"type": "result", "is_error": true, "result": "Stopped", "usage": {"output_tokens": 7}})"),
    };
    using Steps = std::vector<std::vector<std::string>>;
    const Steps steps = { { "brain", "Thinking" }, { "message-square", "Adding a timer.", "note" }, { "file-pen", "Changing the window" } };
    struct Case {
        const char* name;
        std::optional<std::string> viewing;
        Calls calls;
    };
    const Case cases[] = {
        { "own conversation", std::nullopt,
            { R"(chat.step(...["brain","Thinking"]))", R"(chat.note(...["Adding a timer."]))", R"(chat.step(...["file-pen","Changing the window"]))",
                R"(chat.live(...["brain","Thinking"]))" } },
        { "another app viewed", "other", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->run() = {};
        controller->setViewing(c.viewing);
        for (const auto& line : lines)
            builder::handleAgentEvent(*controller, line);
        EXPECT_EQ(newCalls(), c.calls);
        EXPECT_EQ(controller->run().turnSteps, steps);
        EXPECT_EQ(controller->run().lastText, "Adding a timer.");
        EXPECT_TRUE(controller->run().turnChanges);
        EXPECT_EQ(controller->run().resultError, "Stopped");
        EXPECT_EQ(controller->run().usageTokens.output, 7);
        EXPECT_EQ(builder::RunFiles::current().readSessionID(), "s-1");
    }
    controller->setViewing(std::nullopt);
}

TEST_F(PersonalizeWindowControllerChatTest, MessagesAreShownAndKeptAndALoadedPageReplaysThem)
{
    host::newAppOfKind("notes");
    postLoaded();
    controller->addChatMessage("error", "The tool is missing");
    controller->addChatMessage("assistant", "Want more?");
    EXPECT_EQ(newCalls(), (Calls { R"(chat.add(...["error","The tool is missing"]))", R"(chat.add(...["assistant","Want more?"]))" }));
    EXPECT_EQ(test::readFile(chatFile()),
        R"([{"type":"error","text":"The tool is missing"},{"type":"assistant","text":"Want more?"}])");

    // A rebuilt page gets the whole transcript once it has loaded.
    page().navigate({ platform::NavigationKind::Reload, "about:blank" });
    env.loop.runUntilIdle();
    postLoaded();
    EXPECT_EQ(controller->pendingJS().size(), 0u);
    auto replay = std::find(page().evaluatedScripts.rbegin(), page().evaluatedScripts.rend(),
        load(json::array({ { { "type", "error" }, { "text", "The tool is missing" } },
            { { "type", "assistant" }, { "text", "Want more?" } } })));
    EXPECT_NE(replay, page().evaluatedScripts.rend());
}

TEST_F(PersonalizeWindowControllerChatTest, AChangeOfTheCurrentAppReadsItsTranscriptAgain)
{
    auto notes = *host::newAppOfKind("notes");
    auto project = *registry::projectOfApp(notes);
    auto shop = *host::addNewApp(project, "shop");
    auto anything = *host::newAppOfKind("anything");
    host::selectApp(notes);
    env.loop.runUntilIdle();
    postLoaded();

    controller->appendChatEntry({ .type = "user", .text = "from notes" });
    controller->pushStep("search", "Reading");
    host::selectApp(shop);
    env.loop.runUntilIdle();
    // Two apps of one project share one transcript.
    EXPECT_TRUE(controller->run().turnSteps.empty());
    EXPECT_EQ(newCalls(), (Calls { R"(chat.step(...["search","Reading"]))", R"(chat.tab(...["chat"]))",
                              load(json::array({ { { "type", "user" }, { "text", "from notes" } } })), "chat.history()", "chat.settings", "chat.mode()" }));
    controller->appendChatEntry({ .type = "user", .text = "from shop" });
    EXPECT_EQ(controller->entries().size(), 2u);

    // The file is read again even when the list was loaded before.
    test::writeFile(chatFile(), R"([{"type":"zelk","text":"edited on disk"}])");
    host::selectApp(anything);
    env.loop.runUntilIdle();
    EXPECT_TRUE(controller->entries().empty());
    host::selectApp(notes);
    env.loop.runUntilIdle();
    EXPECT_EQ(controller->entries(), (mainwindow::ChatEntries { { .type = "zelk", .text = "edited on disk" } }));
    EXPECT_EQ(main().selectedTab(), 0);
}

TEST_F(PersonalizeWindowControllerChatTest, ALongTranscriptReachesThePageNewestFirstAndTheCallsAfterItKeepTheirOrder)
{
    auto notes = *host::newAppOfKind("notes");
    auto anything = *host::newAppOfKind("anything");
    host::selectApp(anything);
    env.loop.runUntilIdle();
    postLoaded();
    // Every tenth entry is a builder's turn with a version.
    mainwindow::ChatEntries entries;
    for (int i = 0; i < 3000; ++i)
        entries.push_back(i % 10 == 9 ? ChatEntry { .type = "zelk", .text = "turn " + std::to_string(i), .steps = std::vector<std::vector<std::string>> { { "check", "Checked" } },
                                            .version = "v" + std::to_string(i) }
                                      : ChatEntry { .type = "user", .text = "ask " + std::to_string(i) });
    auto notesChat = registry::projectFolderURL(*registry::projectOfApp(notes)) / ".support" / "chat.json";
    test::writeFile(notesChat, *mainwindow::encodeChatEntries(entries));

    host::selectApp(notes);
    env.loop.runUntilIdle();
    // Said while the transcript is read: it waits behind it.
    controller->addChatMessage("error", "late");
    Calls calls;
    ASSERT_TRUE(env.loop.runUntil([&] {
        for (auto& call : newCalls())
            calls.push_back(call);
        return calls.size() >= 6;
    }));
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0], R"(chat.tab(...["chat"]))");
    ASSERT_TRUE(calls[1].starts_with("chat.load(...")) << calls[1];
    auto load = json::parse(calls[1].substr(13, calls[1].size() - 14));
    ASSERT_EQ(load[0].size(), mainwindow::ChatTranscript::kPageEntries);
    EXPECT_EQ(load[0][0], json({ { "type", "user" }, { "text", "ask 2950" } }));
    EXPECT_EQ(load[1]["first"], 2950);
    EXPECT_EQ(load[1]["total"], 3000);
    EXPECT_EQ(Calls(calls.begin() + 2, calls.end()), (Calls { "chat.history()", "chat.settings", "chat.mode()", R"(chat.add(...["error","late"]))" }));
    EXPECT_EQ(controller->entries().size(), 3001u);

    // The page asks for what came before, and for the versions of the whole transcript.
    auto loadId = load[1]["load"].get<std::uint64_t>();
    page().postMessage("personalize", json({ { "action", "older" }, { "load", loadId }, { "before", 2950 } }).dump());
    page().postMessage("personalize", json({ { "action", "older" }, { "load", loadId + 1 }, { "before", 10 } }).dump());
    page().postMessage("personalize", json({ { "action", "chatVersions" }, { "load", loadId } }).dump());
    calls.clear();
    ASSERT_TRUE(env.loop.runUntil([&] {
        for (auto& call : newCalls())
            calls.push_back(call);
        return calls.size() >= 2;
    }));
    ASSERT_EQ(calls.size(), 2u) << "a request of another load gets no answer";
    std::sort(calls.begin(), calls.end());
    ASSERT_TRUE(calls[1].starts_with("chat.older(...")) << calls[1];
    auto older = json::parse(calls[1].substr(14, calls[1].size() - 15));
    EXPECT_EQ(older[0].size(), 50u);
    EXPECT_EQ(older[0][0]["text"], "ask 2900");
    EXPECT_EQ(older[1], json({ { "first", 2900 }, { "load", loadId } }));
    ASSERT_TRUE(calls[0].starts_with("chat.chatVersions(...")) << calls[0];
    auto versions = json::parse(calls[0].substr(21, calls[0].size() - 22));
    EXPECT_EQ(versions[0].size(), 300u);
    EXPECT_EQ(versions[0]["v2999"], 2999);
}

TEST_F(PersonalizeWindowControllerChatTest, SidebarSelectionsFollowTheTable)
{
    auto notes = *host::newAppOfKind("notes");
    auto project = *registry::projectOfApp(notes);
    auto shop = *host::addNewApp(project, "shop");
    auto anything = *host::newAppOfKind("anything");
    auto other = *registry::projectOfApp(anything);
    auto empty = registry::newProject();
    registry::addAppToProject("gone", "gone", empty, registry::FolderNaming::KeepName);
    host::selectApp(notes);
    env.loop.runUntilIdle();
    postLoaded();
    auto view = [] { return registry::projectView() == registry::ProjectView::Project ? "project" : "piece"; };

    struct Case {
        std::string name;
        std::function<void()> act;
        std::string current;
        std::string view;
        Calls calls;
    };
    const Calls replay = { R"(chat.tab(...["chat"]))", "chat.load(...[[]])", "chat.history()", "chat.settings", "chat.mode()" };
    const Calls refresh = { R"(chat.tab(...["chat"]))", "chat.history()", "chat.activityChanged(...[])" };
    std::vector<Case> cases = {
        { "project with the current app", [&] { controller->sidebarProjectSelected(project); }, notes, "project", refresh },
        { "current app in project view", [&] { controller->sidebarAppSelected(notes); }, notes, "piece",
            { "chat.history()", "chat.activityChanged(...[])" } },
        { "current app in app view", [&] { controller->sidebarAppSelected(notes); }, notes, "piece", {} },
        { "another app", [&] { controller->sidebarAppSelected(shop); }, shop, "piece", replay },
        { "project without the current app", [&] { controller->sidebarProjectSelected(other); }, anything, "project", replay },
        { "project without apps", [&] { controller->sidebarProjectSelected(empty); }, anything, "project", {} },
        { "busy: the working app", [&] {
              controller->run().working = true;
              main().selectTab(2);
              controller->sidebarAppSelected(anything);
          }, anything, "project", { R"(chat.tab(...["chat"]))" } },
        { "busy: another app", [&] { controller->sidebarAppSelected(notes); }, anything, "project", {} },
        { "busy: a project", [&] { controller->sidebarProjectSelected(project); }, anything, "project", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        env.loop.runUntilIdle();
        EXPECT_EQ(registry::currentAppId(), c.current);
        EXPECT_EQ(view(), c.view);
        EXPECT_EQ(newCalls(), c.calls);
        EXPECT_EQ(main().selectedTab(), 0);
    }
}

// The Activity tab asks again for lines of what it shows, once per turn however many came.
TEST_F(PersonalizeWindowControllerChatTest, ActivityLinesOfTheShownAppsRefreshTheActivityTabOnce)
{
    auto notes = *host::newAppOfKind("notes");
    auto project = *registry::projectOfApp(notes);
    auto shop = *host::addNewApp(project, "shop");
    auto anything = *host::newAppOfKind("anything");
    host::selectApp(notes);
    env.loop.runUntilIdle();
    postLoaded();
    auto& controllers = host::AppControllers::shared();
    auto write = [&](const std::string& appId, int lines) {
        for (int i = 0; i < lines; ++i)
            registry::ActivityJournal::shared().appendActivity(*controllers.appController(appId), "info", "line", "app");
    };
    const Calls refresh = { "chat.activityChanged(...[])" };
    struct Case {
        const char* name;
        registry::ProjectView view;
        std::string appId;
        int lines;
        Calls calls;
    };
    const Case cases[] = {
        { "the shown app", registry::ProjectView::Piece, notes, 3, refresh },
        { "another piece of its project", registry::ProjectView::Piece, shop, 1, {} },
        { "another app", registry::ProjectView::Piece, anything, 1, {} },
        { "a piece of the project shown", registry::ProjectView::Project, shop, 2, refresh },
        { "an app of another project", registry::ProjectView::Project, anything, 1, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry::setProjectView(c.view);
        env.loop.runUntilIdle();
        newCalls();
        write(c.appId, c.lines);
        env.loop.runUntilIdle();
        EXPECT_EQ(newCalls(), c.calls);
    }

    // An issues change in the same turn as lines makes no second refresh.
    registry::setProjectView(registry::ProjectView::Piece);
    env.loop.runUntilIdle();
    newCalls();
    write(notes, 1);
    env.notifications.post(registry::Issues::issuesChangedName(), controllers.appController(notes));
    env.loop.runUntilIdle();
    auto calls = newCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), refresh[0]), 1);
}

// Moving to another app ends the builder's test of the app left and points
// the builder's test server at the new one.
TEST_F(PersonalizeWindowControllerChatTest, SwitchingAppsEndsTheTestLeftAndPointsTheListeningTestServerAtTheNewApp)
{
    auto notes = *host::newAppOfKind("notes");
    auto anything = *host::newAppOfKind("anything");
    host::selectApp(notes);
    env.loop.runUntilIdle();
    postLoaded();
    auto& controllers = host::AppControllers::shared();
    auto serverFile = [] { return host::supportFolderURL() / "mcp.json"; };
    // A builder turn has the server listening.
    auto& server = builder::ExperienceTestServer::shared();
    ASSERT_TRUE(server.startTestServer());

    struct Case {
        const char* name;
        std::string from;
        std::function<void()> act;
        std::string to;
    };
    const Case cases[] = {
        { "an app in the sidebar", notes, [&] { controller->sidebarAppSelected(anything); }, anything },
        { "a project in the sidebar", anything, [&] { controller->sidebarProjectSelected(*registry::projectOfApp(notes)); }, notes },
        { "a notification's settings", notes, [&] { controller->openAppSettings(anything); }, anything },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(registry::currentAppId(), c.from);
        auto& left = *controllers.appController(c.from);
        left.armTest(std::nullopt);
        std::filesystem::remove(controllers.appController(c.to)->folder().parent_path() / ".support" / "mcp.json");
        c.act();
        env.loop.runUntilIdle();
        EXPECT_EQ(registry::currentAppId(), c.to);
        EXPECT_FALSE(left.isTesting());
        EXPECT_TRUE(std::filesystem::exists(serverFile())) << serverFile();
    }

    // With no turn, a switch opens no listener and writes no token.
    server.stopTestServer();
    controller->sidebarAppSelected(notes);
    env.loop.runUntilIdle();
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(std::filesystem::exists(serverFile())) << serverFile();
}

TEST_F(PersonalizeWindowControllerChatTest, DeletingTheLastProjectClearsTheChat)
{
    auto notes = *host::newAppOfKind("notes");
    auto project = *registry::projectOfApp(notes);
    auto shop = *host::addNewApp(project, "shop");
    auto anything = *host::newAppOfKind("anything");
    env.loop.runUntilIdle();
    postLoaded();
    registry::setProjectView(registry::ProjectView::Project);
    auto weak = controller->settingsTab().makeWeakPtr();

    AppSettingsTab::deleteProjectConfirmed(1001, weak, { notes, shop });
    EXPECT_EQ(registry::createdAppIds().size(), 3u);
    EXPECT_EQ(registry::projectView(), registry::ProjectView::Project);

    AppSettingsTab::deleteProjectConfirmed(1000, weak, { notes, shop, "never" });
    env.loop.runUntilIdle();
    EXPECT_EQ(registry::createdAppIds(), std::vector<std::string> { anything });
    EXPECT_EQ(registry::projectView(), registry::ProjectView::Piece);
    auto calls = newCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "chat.clear(...[])"), 0);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(Calls(calls.end() - 4, calls.end()), (Calls { "chat.load(...[[]])", "chat.history()", "chat.settings", "chat.mode()" }));

    AppSettingsTab::deleteProjectConfirmed(1000, weak, { anything });
    env.loop.runUntilIdle();
    EXPECT_TRUE(registry::createdAppIds().empty());
    calls = newCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "chat.clear(...[])"), calls.end());
}

TEST_F(PersonalizeWindowControllerChatTest, AgentToolsTheBuilderCannotUseAreNamedToThePage)
{
    postLoaded();
    auto bin = env.home.home() / ".local" / "bin";
    for (const char* tool : { "claude", "codex" }) {
        test::writeFile(bin / tool, "#!/bin/sh\n");
        std::filesystem::permissions(bin / tool, std::filesystem::perms::owner_all);
    }
    controller->newAppFlow().findOtherAgents();
    Calls calls;
    ASSERT_TRUE(env.loop.runUntil([&] {
        for (auto call : newCalls())
            calls.push_back(call);
        return !calls.empty();
    }));
    ASSERT_EQ(calls.size(), 1u);
    auto names = json::parse(calls[0].substr(calls[0].find("...") + 3, calls[0].size() - calls[0].find("...") - 4))[0];
    EXPECT_EQ(calls[0].rfind("chat.otherAgents(", 0), 0u);
    EXPECT_NE(std::find(names.begin(), names.end(), "Codex"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Claude Code"), names.end());
}

} // namespace
