#include "mainwindow/AppearancePreference.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/Window.h"
#include "mainwindow/SidebarOnlineServices.h"
#include "mainwindow/RecordedOnline.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/LocalCalendar.h"
#include "online/OrvaneAccount.h"
#include "online/OrvaneCredits.h"
#include "online/OrvanePace.h"
#include "platform/fake/FakeWebView.h"
#include "support/BackendStub.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using mainwindow::ZelkAISidebar;
using nlohmann::json;
using Calls = std::vector<std::string>;

using test::RecordedOnline;

struct ZelkAISidebarTest : testing::Test {
    ZelkAISidebarTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        sidebar.onSelectApp = [this](const std::string& id) { selections.push_back("app:" + id); };
        sidebar.onSelectProject = [this](const std::string& id) { selections.push_back("project:" + id); };
        sidebar.onNewApp = [this] { selections.push_back("new"); };
        sidebar.onFeedback = [this] { selections.push_back("feedback"); };
        online.calls.clear();
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(sidebar.webView()); }
    void post(const std::string& body) { page().postMessage("sidebar", body); }
    // The scripts run in the page since the last look.
    Calls newScripts()
    {
        Calls scripts(page().evaluatedScripts.begin() + static_cast<long>(m_seen), page().evaluatedScripts.end());
        m_seen = page().evaluatedScripts.size();
        return scripts;
    }
    int renders()
    {
        int count = 0;
        for (const auto& script : newScripts())
            count += script.rfind("render(", 0) == 0;
        return count;
    }

    test::TestEnvironment env;
    RecordedOnline online;
    ZelkAISidebar sidebar { env.environment, online };
    Calls selections;

private:
    size_t m_seen = 0;
};

TEST_F(ZelkAISidebarTest, NothingIsSentBeforeThePageHasLoadedAndAReloadLoadsItAfresh)
{
    EXPECT_FALSE(page().drawsBackground);
    ASSERT_TRUE(page().loadedHTML.has_value());
    EXPECT_NE(page().loadedHTML->find("Waiting for "), std::string::npos);
    EXPECT_EQ(page().loadedHTML->find("/*SPACES_JS*/"), std::string::npos);
    EXPECT_EQ(page().loadedHTML->find("{{brand}}"), std::string::npos);

    sidebar.pushSidebarState();
    EXPECT_TRUE(newScripts().empty());

    post(R"({"action":"loaded"})");
    auto scripts = newScripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], "document.body.style.paddingTop = '52px'");
    ASSERT_EQ(scripts[1].rfind("render([", 0), 0u);
    EXPECT_EQ(scripts[1].substr(scripts[1].size() - 4), "[0])");
    auto state = json::parse(scripts[1].substr(7, scripts[1].size() - 11))[0];
    EXPECT_EQ(state.size(), 16u);

    // A push for a change that left the state as it was sends nothing; a change is sent.
    sidebar.pushSidebarStateIfChanged();
    EXPECT_EQ(renders(), 0);
    sidebar.pushSidebarState();
    EXPECT_EQ(renders(), 1);
    sidebar.setWorking("notes");
    sidebar.pushSidebarStateIfChanged();
    EXPECT_EQ(renders(), 1);

    page().loadedHTML.reset();
    EXPECT_FALSE(page().navigate({ platform::NavigationKind::Reload, "about:blank" }));
    EXPECT_FALSE(page().navigate({ platform::NavigationKind::Link, "https://example.com/" }));
    EXPECT_FALSE(sidebar.loaded());
    env.loop.runUntilIdle();
    EXPECT_TRUE(page().loadedHTML.has_value());
    sidebar.pushSidebarState();
    EXPECT_EQ(renders(), 0);
    post(R"({"action":"loaded"})");
    EXPECT_EQ(renders(), 1);
}

TEST_F(ZelkAISidebarTest, TheTopInsetIsAtLeastTenWholePixels)
{
    const std::pair<double, const char*> cases[] = { { 0, "10px" }, { 9.9, "10px" }, { 52.9, "52px" }, { 80, "80px" } };
    for (const auto& [top, padding] : cases) {
        SCOPED_TRACE(top);
        sidebar.setTop(top);
        sidebar.applyTopInset();
        EXPECT_EQ(newScripts(), Calls { std::string("document.body.style.paddingTop = '") + padding + "'" });
    }
}

TEST_F(ZelkAISidebarTest, ActionsFollowTheTable)
{
    post(R"({"action":"loaded"})");
    newScripts();
    struct Case {
        const char* body;
        Calls selections;
        Calls online;
        int renders;
    };
    const Case cases[] = {
        { R"({"action":"app","id":"notes"})", { "app:notes" }, {}, 0 },
        { R"({"action":"app","id":7})", {}, {}, 0 },
        { R"({"action":"app"})", {}, {}, 0 },
        { R"({"action":"project","id":"project-2"})", { "project:project-2" }, {}, 0 },
        { R"({"action":"project","id":["project-2"]})", {}, {}, 0 },
        { R"({"action":"new"})", { "new" }, {}, 0 },
        { R"({"action":"spaces","op":"new"})", {}, {}, 0 },
        { R"({"action":"feedback"})", { "feedback" }, {}, 0 },
        { R"({"action":"paceDismiss","id":"pace-1"})", {}, { "pace:pace-1" }, 0 },
        { R"({"action":"paceDismiss","id":3})", {}, { "pace:none" }, 0 },
        { R"({"action":"updateInstall"})", {}, { "update" }, 0 },
        { R"({"action":"updateDismiss"})", {}, { "dismissUpdate" }, 0 },
        { R"({"action":"messageShown","id":"m1"})", {}, { "shown:m1" }, 0 },
        { R"({"action":"messageAct","id":"m1"})", {}, { "act:m1" }, 0 },
        { R"({"action":"messageDismiss","id":"m1"})", {}, { "dismiss:m1" }, 0 },
        { R"({"action":"messageDismiss"})", {}, {}, 0 },
        { R"({"action":"unknown","id":"notes"})", {}, {}, 0 },
        { R"({"id":"notes"})", {}, {}, 0 },
        { R"(["app","notes"])", {}, {}, 0 },
        { R"("app")", {}, {}, 0 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.body);
        selections.clear();
        online.calls.clear();
        post(testCase.body);
        EXPECT_EQ(selections, testCase.selections);
        EXPECT_EQ(online.calls, testCase.online);
        EXPECT_EQ(renders(), testCase.renders);
    }

    // The Account menu's Settings and Usage bring the main window forward.
    for (const char* body : { R"({"action":"settings"})", R"({"action":"usage"})" }) {
        SCOPED_TRACE(body);
        if (auto* window = mainwindow::PersonalizeWindowController::existing())
            window->window().hide();
        post(body);
        auto* window = mainwindow::PersonalizeWindowController::existing();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->window().isVisible());
    }
}

TEST_F(ZelkAISidebarTest, AnUpdateIsNotInstalledWhileAnAppIsBeingBuilt)
{
    sidebar.setWorking("notes");
    post(R"({"action":"updateInstall"})");
    EXPECT_TRUE(online.calls.empty());
    sidebar.setWorking(std::nullopt);
    post(R"({"action":"updateInstall"})");
    EXPECT_EQ(online.calls, Calls { "update" });
}

TEST_F(ZelkAISidebarTest, AppearanceTakesOnlyTheExactWordsAndAlwaysRedraws)
{
    post(R"({"action":"loaded"})");
    newScripts();
    struct Case {
        const char* body;
        bool dark;
    };
    const Case cases[] = {
        { R"({"action":"appearance","mode":"dark"})", true },
        { R"({"action":"appearance","mode":"Light"})", true },
        { R"({"action":"appearance"})", true },
        { R"({"action":"appearance","mode":"light"})", false },
        { R"({"action":"appearance","mode":"Dark"})", false },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.body);
        post(testCase.body);
        EXPECT_EQ(mainwindow::prefersDarkAppearance(), testCase.dark);
        auto scripts = newScripts();
        ASSERT_EQ(scripts.size(), 1u);
        auto state = json::parse(scripts[0].substr(7, scripts[0].size() - 11))[0];
        EXPECT_EQ(state["mode"], testCase.dark ? "dark" : "light");
    }
}

TEST_F(ZelkAISidebarTest, TheAccountCreditsAreRefreshedAtStartAndEverySixHours)
{
    RecordedOnline own;
    ZelkAISidebar second { env.environment, own };
    EXPECT_EQ(own.calls, Calls { "refresh" });
    env.loop.advanceBy(ZelkAISidebar::kCreditsRefresh - std::chrono::seconds(1));
    EXPECT_EQ(own.calls.size(), 1u);
    env.loop.advanceBy(std::chrono::seconds(1));
    EXPECT_EQ(own.calls.size(), 2u);
    env.loop.advanceBy(ZelkAISidebar::kCreditsRefresh);
    EXPECT_EQ(own.calls.size(), 3u);
}

std::string backendInformation(const std::string& host)
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["BackendPublishableKey"] = "sb_publishable_test";
    return info.dump();
}

// The sidebar on the maker's real services: a stored session that bought
// credits, the builder on credits and the backend on the loopback address.
struct SidebarCreditsTest : testing::Test {
    SidebarCreditsTest()
    {
        env.loop.setWallClockStart(test::LocalCalendar::at(2026, 3, 6));
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        env.defaults.set("ZelkAIMode", "zelkai_credits");
        env.defaults.set("OrvaneCreditsBought", true);
        double now = std::chrono::duration<double>(env.loop.wallNow().time_since_epoch()).count();
        env.platform.secrets.set("session", online::OrvaneAccount::encodeSession({ "access-1", "refresh-1", "user-1", now + 86400 }),
            online::OrvaneAccount::shared().accountKeychainService());
        backend.reply("/functions/v1/me", { 200, R"({"balance":100,"spent_this_month":50})" });
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(sidebar->webView()); }
    // The state of the last render.
    json shown()
    {
        for (auto script = page().evaluatedScripts.rbegin(); script != page().evaluatedScripts.rend(); ++script)
            if (script->rfind("render(", 0) == 0)
                return json::parse(script->substr(7, script->size() - 11))[0];
        return nullptr;
    }
    void waitForWarning(const std::string& id)
    {
        ASSERT_TRUE(env.loop.runUntil([&] {
            auto warning = online::OrvanePace::shared().savedPaceWarning();
            return warning && warning->id == id;
        }, std::chrono::seconds(25)));
        env.loop.runUntilIdle();
    }

    test::BackendStub backend;
    test::TestEnvironment env { backendInformation(backend.host()) };
    test::LocalCalendar calendar { "Europe/Berlin", "en_US" };
    mainwindow::OrvaneSidebarServices services;
    std::unique_ptr<ZelkAISidebar> sidebar;
};

TEST_F(SidebarCreditsTest, AShortPaceShowsUntilClosedAndAgainOnceItsDateChanges)
{
    sidebar = std::make_unique<ZelkAISidebar>(env.environment, services);
    page().postMessage("sidebar", R"({"action":"loaded"})");
    ASSERT_NO_FATAL_FAILURE(waitForWarning("March 16, 2026"));
    const json warning = { { "id", "March 16, 2026" },
        { "body", "At this pace your credits run out around March 16, 2026, before the month ends." } };
    EXPECT_EQ(shown()["pace"], warning);
    EXPECT_EQ(backend.requests().size(), 1u);

    page().postMessage("sidebar", R"({"action":"paceDismiss","id":"March 16, 2026"})");
    env.loop.runUntilIdle();
    EXPECT_EQ(shown()["pace"], nullptr);

    // Six hours on, spending faster: another date, shown again.
    backend.reply("/functions/v1/me", { 200, R"({"balance":100,"spent_this_month":70})" });
    env.loop.advanceBy(ZelkAISidebar::kCreditsRefresh);
    ASSERT_NO_FATAL_FAILURE(waitForWarning("March 13, 2026"));
    EXPECT_EQ(shown()["pace"]["id"], "March 13, 2026");
}

TEST_F(SidebarCreditsTest, CreditsThatRanOutShowTheMarkUntilABalanceComesBack)
{
    backend.reply("/functions/v1/me", { 200, R"({"balance":0,"spent_this_month":50})" });
    sidebar = std::make_unique<ZelkAISidebar>(env.environment, services);
    page().postMessage("sidebar", R"({"action":"loaded"})");
    ASSERT_TRUE(env.loop.runUntil([&] { return backend.requests().size() == 1; }, std::chrono::seconds(25)));
    env.loop.runUntilIdle();
    EXPECT_EQ(shown()["creditsOut"], false);
    EXPECT_EQ(shown()["feedback"], true) << "the backend takes feedback";

    env.notifications.post("OrvaneCreditsRanOut");
    env.loop.runUntilIdle();
    EXPECT_TRUE(online::OrvaneCredits::shared().creditsRanOut());
    EXPECT_EQ(shown()["creditsOut"], true);

    // Not while nothing spends the maker's credits.
    env.defaults.set("ZelkAIMode", "subscription:claude");
    sidebar->pushSidebarState();
    EXPECT_EQ(shown()["creditsOut"], false);
    env.defaults.set("ZelkAIMode", "zelkai_credits");

    backend.reply("/functions/v1/me", { 200, R"({"balance":5,"spent_this_month":50})" });
    env.loop.advanceBy(ZelkAISidebar::kCreditsRefresh);
    ASSERT_TRUE(env.loop.runUntil([&] { return !online::OrvaneCredits::shared().creditsRanOut(); }, std::chrono::seconds(25)));
    env.loop.runUntilIdle();
    EXPECT_EQ(shown()["creditsOut"], false);
}

} // namespace
