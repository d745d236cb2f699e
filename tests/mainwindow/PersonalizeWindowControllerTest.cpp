#include "host/EditingWebView.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/NewAppFlow.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;

struct PersonalizeWindowControllerTest : testing::Test {
    PersonalizeWindowControllerTest()
    {
        controller = &PersonalizeWindowController::shared();
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    platform::fake::FakeMainWindow& main() { return static_cast<platform::fake::FakeMainWindow&>(controller->mainWindow()); }
    void postLoaded() { page().postMessage("personalize", R"({"action":"loaded"})"); }
    // The page calls run since the last look, without the appearance scripts.
    // The new-app view of a first run on the engine without AI, with the
    // bundled catalog's picks and rows.
    std::string firstRunNewApp()
    {
        auto data = controller->newAppFlow().newAppData();
        EXPECT_EQ(data["first"], true);
        EXPECT_EQ(data["mode"], "prebuilt");
        EXPECT_FALSE(data["examples"].empty());
        return mainwindow::pageCallScript("chat", "newApp", json::array({ data })).value_or("");
    }

    std::vector<std::string> newCalls()
    {
        std::vector<std::string> calls;
        for (size_t i = m_seen; i < page().evaluatedScripts.size(); ++i)
            if (page().evaluatedScripts[i].rfind("chat.", 0) == 0)
                calls.push_back(page().evaluatedScripts[i]);
        m_seen = page().evaluatedScripts.size();
        return calls;
    }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;

private:
    size_t m_seen = 0;
};

TEST_F(PersonalizeWindowControllerTest, TheWindowHoldsTheTabsTheSidebarAndTheChatPage)
{
    ASSERT_EQ(env.platform.mainWindows.size(), 1u);
    EXPECT_EQ(main().frame.title, "ZelkAI");
    EXPECT_EQ(main().frame.minimumSize, std::make_pair(640.0, 440.0));
    EXPECT_EQ(main().frame.frame().width, 1066);
    EXPECT_EQ(main().frame.frame().height, 806);
    EXPECT_FALSE(main().frame.isVisible());
    EXPECT_EQ(main().tabs, (std::vector<std::string> { "Chat", "Versions", "Activity", "Settings" }));
    EXPECT_EQ(main().selectedTab(), 0);
    EXPECT_TRUE(main().tabsShown());
    EXPECT_EQ(main().sidebarWidths, std::make_pair(200.0, 280.0));
    EXPECT_EQ(main().sidebarButton.size, 17);
    EXPECT_EQ(main().sidebarButton.tip, "Show or hide the sidebar");
    EXPECT_EQ(main().sidebarButton.iconSVG.rfind("<svg", 0), 0u);
    EXPECT_EQ(main().page, &page());
    EXPECT_FALSE(page().drawsBackground);
    EXPECT_TRUE(page().hasHandler("personalize"));
    ASSERT_TRUE(page().loadedHTML.has_value());
    EXPECT_NE(page().loadedHTML->find("<title>ZelkAI</title>"), std::string::npos);
    EXPECT_TRUE(page().loadedBaseFolder.empty());
    EXPECT_FALSE(controller->pageLoaded());
}

TEST_F(PersonalizeWindowControllerTest, CallsBeforeLoadedRunAfterTheInsetInTheirOrder)
{
    controller->callChat("tab", json::array({ "settings" }));
    controller->callChat("add", json::array({ "user", "hello" }));
    controller->callChat("add", json::array({ std::string("\xff") }));
    controller->callChat("clear", json::array());
    EXPECT_TRUE(newCalls().empty());
    EXPECT_EQ(controller->pendingJS().size(), 3u);

    postLoaded();
    EXPECT_TRUE(controller->pageLoaded());
    EXPECT_TRUE(controller->pendingJS().empty());
    EXPECT_EQ(newCalls(), (std::vector<std::string> { "chat.topInset(...[0])", R"(chat.tab(...["settings"]))",
                              R"(chat.add(...["user","hello"]))", "chat.clear(...[])", "chat.load(...[[]])",
            // No app yet: the first run opens the new-app view.
            "chat.topInset(...[0])", firstRunNewApp(),
            // The composer under the view learns the engine it builds with.
            R"(chat.mode(...[{"app":"Clipboard Manager","builtIns":[],"debug":false,"flow":false,"kind":"clipboard","kindName":"Clipboard Manager","mode":"prebuilt","model":"opus","modes":["prebuilt"]}]))" }));

    // Once loaded, a call runs at once.
    controller->callChat("tab", json::array({ "history" }));
    EXPECT_EQ(newCalls(), std::vector<std::string> { R"(chat.tab(...["history"]))" });
}

TEST_F(PersonalizeWindowControllerTest, AReloadRebuildsThePageSelectsChatAndKeepsTheQueue)
{
    postLoaded();
    main().chooseTab(2);
    newCalls();
    std::string firstPage = *page().loadedHTML;

    EXPECT_FALSE(page().navigate({ platform::NavigationKind::Reload, "about:blank" }));
    EXPECT_FALSE(controller->pageLoaded());
    EXPECT_EQ(main().selectedTab(), 0);
    controller->callChat("tab", json::array({ "activity" }));
    EXPECT_TRUE(newCalls().empty());

    env.loop.runUntilIdle();
    EXPECT_EQ(page().loadCount, 2);
    EXPECT_EQ(*page().loadedHTML, firstPage);
    EXPECT_EQ(page().reloadCount, 0);
    EXPECT_FALSE(controller->pageLoaded());

    postLoaded();
    // The queued call runs before the stored transcript is drawn again.
    EXPECT_EQ(newCalls(), (std::vector<std::string> { "chat.topInset(...[0])", R"(chat.tab(...["activity"]))", "chat.load(...[[]])", "chat.topInset(...[0])",
            firstRunNewApp() }));
}

TEST_F(PersonalizeWindowControllerTest, AClosedWindowLetsItsPagesGoAndFillsThemAgainWhenShown)
{
    using namespace std::chrono_literals;
    auto& sidebar = static_cast<platform::fake::FakeWebView&>(controller->sidebar().webView());
    env.defaults.set("ZelkAICreatedApps", json { "notes" });
    PersonalizeWindowController::showMainWindow();
    postLoaded();
    sidebar.postMessage("sidebar", R"({"action":"loaded"})");
    main().chooseTab(1);
    // Half a message in the composer.
    page().scriptResult = [](const std::string& script) -> core::Result<std::string> {
        return std::string(script.find("'input'") != std::string::npos ? R"("half a\nmessage")" : "null");
    };

    // Shown again within the delay, the pages stay.
    main().frame.closeByPerson();
    env.loop.advanceBy(3s);
    PersonalizeWindowController::showMainWindow();
    env.loop.advanceBy(10s);
    EXPECT_EQ(page().terminateCount + sidebar.terminateCount, 0);

    main().frame.closeByPerson();
    env.loop.advanceBy(PersonalizeWindowController::kKeepPagesAfterClose - 1s);
    EXPECT_EQ(page().terminateCount, 0);
    env.loop.advanceBy(1s);
    EXPECT_EQ(page().terminateCount, 1);
    EXPECT_EQ(sidebar.terminateCount, 1);
    EXPECT_TRUE(controller->pagesLetGo());
    EXPECT_FALSE(controller->pageLoaded());
    EXPECT_FALSE(controller->sidebar().loaded());

    // Calls meanwhile go nowhere: the pages are filled whole when shown.
    newCalls();
    size_t sidebarScripts = sidebar.evaluatedScripts.size();
    controller->callChat("add", json::array({ "zelk", "meanwhile" }));
    controller->pushTopInset();
    controller->sidebar().pushSidebarState();
    EXPECT_TRUE(newCalls().empty());
    EXPECT_TRUE(controller->pendingJS().empty());
    EXPECT_EQ(page().loadCount, 1);
    EXPECT_EQ(sidebar.loadCount, 1);

    PersonalizeWindowController::showMainWindow();
    EXPECT_FALSE(controller->pagesLetGo());
    EXPECT_EQ(page().loadCount, 2);
    EXPECT_EQ(sidebar.loadCount, 2);
    postLoaded();
    // The tab shown, the transcript, then the composer's text.
    auto calls = newCalls();
    auto at = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    EXPECT_LT(at(R"(chat.tab(...["history"]))"), at("chat.load(...[[]])"));
    EXPECT_LT(at("chat.load(...[[]])"), at(R"(chat.prefill(...["half a\nmessage"]))"));
    EXPECT_LT(at(R"(chat.prefill(...["half a\nmessage"]))"), static_cast<long>(calls.size()));
    sidebarScripts = sidebar.evaluatedScripts.size();
    sidebar.postMessage("sidebar", R"({"action":"loaded"})");
    EXPECT_TRUE(controller->sidebar().loaded());
    ASSERT_GT(sidebar.evaluatedScripts.size(), sidebarScripts);
    EXPECT_EQ(sidebar.evaluatedScripts.back().rfind("render(", 0), 0u);
}

TEST_F(PersonalizeWindowControllerTest, AClosedWindowKeepsItsPagesWhileTheyHoldWhatAFreshPageWouldLose)
{
    using namespace std::chrono_literals;
    auto& sidebar = static_cast<platform::fake::FakeWebView&>(controller->sidebar().webView());
    env.defaults.set("ZelkAICreatedApps", json { "notes" });
    sidebar.postMessage("sidebar", R"({"action":"loaded"})");
    struct Case {
        const char* name;
        std::function<void(bool)> hold;
    };
    // The chat page has not loaded before the first case ends.
    const std::vector<Case> cases = {
        { "a page still loading", [&](bool on) { if (!on) postLoaded(); } },
        { "a build", [&](bool on) { controller->run().working = on; } },
        { "the new-app view", [&](bool on) { controller->sidebar().setPicking(on); } },
    };
    for (const auto& held : cases) {
        held.hold(true);
        PersonalizeWindowController::showMainWindow();
        main().frame.closeByPerson();
        env.loop.advanceBy(20s);
        EXPECT_EQ(page().terminateCount, 0) << held.name;
        held.hold(false);
    }
    // Once nothing holds them, they go at the next look.
    env.loop.advanceBy(PersonalizeWindowController::kKeepPagesAfterClose);
    EXPECT_EQ(page().terminateCount, 1);
    EXPECT_EQ(sidebar.terminateCount, 1);
}

TEST_F(PersonalizeWindowControllerTest, ThePageNeverGoesAnywhereElse)
{
    postLoaded();
    std::string before = page().documentURL();
    for (auto kind : { platform::NavigationKind::Link, platform::NavigationKind::FormSubmission, platform::NavigationKind::BackForward,
             platform::NavigationKind::Other }) {
        EXPECT_FALSE(page().navigate({ kind, "http://127.0.0.1:1/" })) << static_cast<int>(kind);
        EXPECT_FALSE(page().navigate({ kind, "file:///etc/passwd" })) << static_cast<int>(kind);
    }
    EXPECT_EQ(page().documentURL(), before);
    EXPECT_EQ(page().loadCount, 1);
    EXPECT_TRUE(controller->pageLoaded());
}

TEST_F(PersonalizeWindowControllerTest, TabsSendTheirNamesAndComeAndGo)
{
    postLoaded();
    newCalls();
    main().chooseTab(1);
    main().chooseTab(0);
    controller->tabChosen(-1);
    controller->selectSettingsTab();
    EXPECT_EQ(main().selectedTab(), 3);
    EXPECT_EQ(newCalls(), (std::vector<std::string> { R"(chat.tab(...["history"]))", R"(chat.tab(...["chat"]))", R"(chat.tab(...["chat"]))",
                              R"(chat.tab(...["settings"]))" }));

    controller->setTabsShown(false);
    EXPECT_FALSE(main().tabsShown());
    controller->setTabsShown(true);
    EXPECT_TRUE(main().tabsShown());
}

TEST_F(PersonalizeWindowControllerTest, WhileViewingAnotherAppTheCallsOfABuildAreDropped)
{
    postLoaded();
    newCalls();
    controller->sendChatUnlessViewing("finish", json::array({ json::object() }));
    controller->setViewing("notes-2");
    controller->sendChatUnlessViewing("finish", json::array({ json::object() }));
    controller->sendChatUnlessViewing("add", json::array({ "zelk", "x" }));
    controller->sendChatUnlessViewing("tab", json::array({ "chat" }));
    EXPECT_EQ(newCalls(), (std::vector<std::string> { "chat.finish(...[{}])", R"(chat.tab(...["chat"]))" }));

    // Before the page has loaded, dropped calls are not queued either.
    EXPECT_FALSE(page().navigate({ platform::NavigationKind::Reload, "about:blank" }));
    controller->sendChatUnlessViewing("begin", json::array());
    EXPECT_TRUE(controller->pendingJS().empty());
}

TEST_F(PersonalizeWindowControllerTest, ShowingCentresAHiddenWindowAndLeavesAVisibleOneWhereItIs)
{
    PersonalizeWindowController::showMainWindow();
    EXPECT_TRUE(main().frame.isVisible());
    EXPECT_TRUE(main().frame.isKey());
    EXPECT_EQ(main().frame.frame(), (platform::Rect { 187, 34.5, 1066, 806 }));
    EXPECT_EQ(env.platform.app.activateCount, 1);

    main().frame.moveByPerson({ 10, 20, 900, 700 });
    PersonalizeWindowController::showMainWindow();
    EXPECT_EQ(main().frame.frame(), (platform::Rect { 10, 20, 900, 700 }));

    main().frame.closeByPerson();
    EXPECT_FALSE(main().frame.isVisible());
    PersonalizeWindowController::showMainWindow();
    EXPECT_EQ(main().frame.frame(), (platform::Rect { 270, 87.5, 900, 700 }));
    EXPECT_EQ(env.platform.mainWindows.size(), 1u);
}

TEST_F(PersonalizeWindowControllerTest, ShowingFitsTheWindowWithItsTitleBarIntoASmallWorkArea)
{
    // A 1280 × 800 screen with a 24-point panel at the bottom; the title bar
    // and borders take 5 points around the window and 46 more below its top.
    env.platform.screenList = { { { 0, 0, 1280, 800 }, { 0, 24, 1280, 776 } } };
    main().decorations = { 5, 5, 5, 51 };
    PersonalizeWindowController::showMainWindow();
    auto frame = main().frame.frame();
    EXPECT_EQ(frame, (platform::Rect { 107, 75, 1066, 720 }));
    // What is drawn lies in the work area, centred.
    EXPECT_EQ(frame.x - 5, 1280 - (frame.x + frame.width + 5));
    EXPECT_EQ(frame.y - 51, 24);
    EXPECT_EQ(frame.y + frame.height + 5, 800);
}

TEST_F(PersonalizeWindowControllerTest, TheAppearanceFollowsTheChoiceLive)
{
    env.defaults.set(mainwindow::kAppearanceKey, "dark");
    PersonalizeWindowController::showMainWindow();
    EXPECT_TRUE(main().dark);
    postLoaded();
    EXPECT_EQ(page().evaluatedScripts.front(), "document.documentElement.classList.toggle('dark', true)");
    newCalls();

    mainwindow::setPrefersDarkAppearance(false);
    env.loop.runUntilIdle();
    EXPECT_FALSE(main().dark);
    EXPECT_EQ(page().evaluatedScripts[page().evaluatedScripts.size() - 2], "document.documentElement.classList.toggle('dark', false)");
    EXPECT_EQ(newCalls(), std::vector<std::string> { "chat.topInset(...[0])" });

    // A reload while dark fills the page dark from the start.
    mainwindow::setPrefersDarkAppearance(true);
    env.loop.runUntilIdle();
    page().navigate({ platform::NavigationKind::Reload, "about:blank" });
    env.loop.runUntilIdle();
    EXPECT_NE(page().loadedHTML->find("<html class=\"dark\">"), std::string::npos);
}

TEST_F(PersonalizeWindowControllerTest, EveryResizeAndFullScreenChangeSendsTheInsetAgain)
{
    postLoaded();
    newCalls();
    main().resizeByPerson({ 0, 0, 1066, 806 });
    main().setFullScreenByPerson(true);
    main().setFullScreenByPerson(false);
    EXPECT_EQ(newCalls(), std::vector<std::string>(3, "chat.topInset(...[0])"));
}

TEST_F(PersonalizeWindowControllerTest, KeysWaitWhileThePageLoadsAndWhileItReloads)
{
    EXPECT_TRUE(main().keysHeld);
    postLoaded();
    EXPECT_FALSE(main().keysHeld);
    page().navigate({ platform::NavigationKind::Reload, "about:blank" });
    env.loop.runUntilIdle();
    EXPECT_TRUE(main().keysHeld);
    postLoaded();
    EXPECT_FALSE(main().keysHeld);
}

TEST_F(PersonalizeWindowControllerTest, MessagesOtherThanLoadedChangeNothing)
{
    for (const char* body : { "[]", "{}", R"({"action":5})", R"({"action":"Loaded"})", R"({"action":"loaded )", R"("loaded")" })
        page().postMessage("personalize", body);
    EXPECT_FALSE(controller->pageLoaded());
    EXPECT_TRUE(page().evaluatedScripts.empty());
}

TEST_F(PersonalizeWindowControllerTest, ThePagesFileInputAsksForPicturesOverTheWindow)
{
    page().chooseFiles({ true, { "image/png" } });
    ASSERT_EQ(env.platform.panels.requests.size(), 1u);
    const auto& request = env.platform.panels.requests.front();
    EXPECT_EQ(request.kind, platform::FilePanelKind::Open);
    EXPECT_TRUE(request.multiple);
    EXPECT_EQ(request.mimeTypes, std::vector<std::string> { "image/*" });
    EXPECT_EQ(request.parent, &main().frame);
    env.platform.panels.choose({ "/tmp/a.png", "/tmp/b.jpg" });
    EXPECT_EQ(page().chosenFiles, (std::vector<std::filesystem::path> { "/tmp/a.png", "/tmp/b.jpg" }));
}

} // namespace
