#include "bridge/AppLinks.h"
#include "bridge/BackgroundRunner.h"
#include "host/AppControllers.h"
#include "host/HostTestSupport.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/PageEvents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct AppLinksTest : testing::Test {
    AppLinksTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes-3", "anything" });
        host::ExperienceSettings("anything").setAppSetting("name", "Pomodoro Timer");
    }

    host::HTMLExperienceWindowController& app(const std::string& id) { return *host::AppControllers::shared().appController(id); }
    platform::fake::FakeWebView& page(const std::string& id) { return test::fake(app(id).webView()); }

    // The `link` events the app's main page (or the given one) was sent, as their details.
    std::vector<nlohmann::json> linkEvents(const std::string& id, host::ZelkWebView* view = nullptr)
    {
        return test::pageEventDetails((view ? test::fake(*view) : page(id)).evaluatedScripts, "link");
    }

    void makeReady(const std::string& id)
    {
        // Pages load once the caches are cleared, on a later turn.
        env.loop.runUntilIdle();
        app(id).setPageReady(true);
        app(id).flushReadyWaiters();
    }

    test::TestEnvironment env;
    test::LogCapture log;
};

TEST_F(AppLinksTest, ALinkWithoutPathOpensTheAppAndSendsNoEvent)
{
    bridge::routeAppLink("zelkai://notes-3");
    EXPECT_TRUE(app("notes-3").window().isVisible());
    makeReady("notes-3");
    EXPECT_TRUE(linkEvents("notes-3").empty());
}

TEST_F(AppLinksTest, ALinkNamingNoAppOpensTheMainWindow)
{
    int opened = 0;
    host::HostServices::shared().showMainWindow = [&] { ++opened; };
    bridge::routeAppLink("zelkai://");
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(app("notes-3").window().isVisible());
}

TEST_F(AppLinksTest, SchemeAndHostAreComparedLowerCasedAndTheEventWaitsForReady)
{
    bridge::routeAppLink("ZELKAI://Notes-3/x/?a=1&a=2&flag");
    EXPECT_TRUE(app("notes-3").window().isVisible());
    EXPECT_TRUE(linkEvents("notes-3").empty());
    makeReady("notes-3");
    auto events = linkEvents("notes-3");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["path"], "x");
    EXPECT_EQ(events[0]["query"], nlohmann::json({ { "a", "2" }, { "flag", "" } }));
    EXPECT_EQ(events[0]["url"], "ZELKAI://Notes-3/x/?a=1&a=2&flag");
}

TEST_F(AppLinksTest, DisplayNamesMatchWithSpacesAsHyphens)
{
    for (const char* url : { "zelkai://Pomodoro%20Timer/start", "zelkai://pomodoro-timer/start" }) {
        bridge::routeAppLink(url);
        makeReady("anything");
    }
    auto events = linkEvents("anything");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["path"], "start");
}

TEST_F(AppLinksTest, AnAppWithABackgroundPageHearsThePathWithoutItsWindowUnlessAskedToOpen)
{
    std::filesystem::create_directories(app("notes-3").folder());
    test::writeFile(app("notes-3").folder() / "background.js", "// runs alone");
    bridge::installBackgroundRunner();
    bridge::BackgroundRunner::shared().startBackgroundRunner(app("notes-3"));
    env.loop.runUntilIdle();
    auto* background = app("notes-3").backgroundWebView();
    ASSERT_NE(background, nullptr);
    makeReady("notes-3");
    bridge::routeAppLink("zelkai://notes-3/add?text=milk");
    EXPECT_FALSE(app("notes-3").window().isVisible());
    ASSERT_EQ(linkEvents("notes-3", background).size(), 1u);
    EXPECT_EQ(linkEvents("notes-3", background)[0]["query"], nlohmann::json({ { "text", "milk" } }));
    EXPECT_TRUE(linkEvents("notes-3").empty()) << "the hidden window's page never loaded";

    bridge::routeAppLink("zelkai://notes-3/add?text=milk&open=1");
    EXPECT_TRUE(app("notes-3").window().isVisible());
    makeReady("notes-3");
    EXPECT_EQ(linkEvents("notes-3", background).size(), 2u);
    EXPECT_EQ(linkEvents("notes-3").size(), 1u);

    // An empty path opens the window even with a background page.
    app("notes-3").closeApp();
    bridge::routeAppLink("zelkai://notes-3/?a=1");
    EXPECT_TRUE(app("notes-3").window().isVisible());
}

TEST_F(AppLinksTest, OffAppsUnknownNamesAndOtherSchemesOnlyLog)
{
    host::ExperienceSettings("notes-3").setAppSetting("on", "off");
    bridge::routeAppLink("zelkai://notes-3/x");
    EXPECT_FALSE(app("notes-3").window().isVisible());
    EXPECT_TRUE(log.contains("Brenthaw: notes-3 is off, the link zelkai://notes-3/x waits for nothing"));

    bridge::routeAppLink("zelkai://Ghost/x");
    EXPECT_TRUE(log.contains("Brenthaw: no app ghost for zelkai://Ghost/x"));

    auto before = log.lines().size();
    bridge::routeAppLink("https://notes-3/x");
    bridge::routeAppLink("not a link");
    EXPECT_EQ(log.lines().size(), before);
}

} // namespace
