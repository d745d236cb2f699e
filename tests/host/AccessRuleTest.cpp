#include "host/AccessRule.h"
#include "host/ExperienceSettings.h"
#include "host/OfflineRule.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using platform::fake::FakeContentRuleList;
using platform::fake::FakeWebView;

struct AccessRuleTest : testing::Test {
    void compile(bool succeeds)
    {
        compiled.reset();
        if (succeeds)
            compiled = std::make_shared<FakeContentRuleList>("ZelkAIOffline", host::OfflineRule::rulesJSON());
    }
    void setInternet(const char* value) { env.defaults.set("ZelkAIApp.notes", { { "internet", value } }); }
    std::vector<platform::WebView*> views() { return { &main, &preview, nullptr, &background }; }
    static bool hasRule(const FakeWebView& view)
    {
        return view.ruleLists.size() == 1 && view.ruleLists[0]->identifier() == "ZelkAIOffline";
    }

    test::TestEnvironment env;
    std::shared_ptr<platform::ContentRuleList> compiled;
    host::AccessRule rule { "notes", [this] { return compiled; } };
    FakeWebView main, preview, background;
};

TEST_F(AccessRuleTest, EveryViewFollowsTheAppsInternetAccess)
{
    compile(true);
    setInternet("off");
    EXPECT_FALSE(rule.applyOfflineRule(views()));
    EXPECT_TRUE(rule.offlineApplied());
    EXPECT_TRUE(hasRule(main) && hasRule(preview) && hasRule(background));

    // Applying again keeps one copy, and a view the app made since gets the rule too.
    FakeWebView surface;
    auto withSurface = views();
    withSurface.push_back(&surface);
    rule.applyOfflineRule(withSurface);
    EXPECT_TRUE(hasRule(main) && hasRule(surface));

    setInternet("on");
    rule.applyOfflineRule(withSurface);
    EXPECT_FALSE(rule.offlineApplied());
    EXPECT_TRUE(main.ruleLists.empty() && preview.ruleLists.empty() && background.ruleLists.empty() && surface.ruleLists.empty());

    // Off for all apps wins over the app's own "on".
    env.defaults.set("AccessOffForAll.internet", true);
    rule.applyOfflineRule(views());
    EXPECT_TRUE(rule.offlineApplied());
    EXPECT_TRUE(hasRule(main) && hasRule(background));
    // None of it loads or stops a page.
    EXPECT_EQ(main.loadCount + main.stopCount + background.loadCount, 0);
}

TEST_F(AccessRuleTest, LaterViewsGetTheRuleAtCreation)
{
    compile(true);
    FakeWebView runner;
    EXPECT_TRUE(rule.prepareWebView(runner));
    EXPECT_TRUE(hasRule(runner));

    setInternet("on");
    FakeWebView surface;
    EXPECT_TRUE(rule.prepareWebView(surface));
    EXPECT_TRUE(surface.ruleLists.empty());
}

TEST_F(AccessRuleTest, WithoutTheRuleAnAppWithoutInternetLoadsNothing)
{
    test::LogCapture log;
    compile(false);
    EXPECT_FALSE(rule.mayLoadPages());

    main.loadAppPage("/apps/notes", "index.html");
    EXPECT_FALSE(rule.applyOfflineRule(views()));
    EXPECT_FALSE(rule.offlineApplied());
    for (auto* view : { &main, &preview, &background }) {
        EXPECT_EQ(view->loadedHTML, host::AccessRule::blockedPageHTML());
        EXPECT_GE(view->stopCount, 1);
    }
    EXPECT_TRUE(main.loadedPage.empty());
    FakeWebView runner;
    EXPECT_FALSE(rule.prepareWebView(runner));
    EXPECT_EQ(runner.loadedHTML, host::AccessRule::blockedPageHTML());
    EXPECT_TRUE(log.contains("ZelkAI: no offline rule for notes, which has no Internet access: its pages stay closed"));

    // With Internet access the app runs without the rule.
    setInternet("on");
    EXPECT_TRUE(rule.mayLoadPages());
    // The views that showed the blocked page need their pages loaded again.
    EXPECT_TRUE(rule.applyOfflineRule(views()));
    EXPECT_FALSE(rule.applyOfflineRule(views()));

    // Once the rule compiles, an app without Internet access loads under it.
    setInternet("off");
    compile(true);
    EXPECT_TRUE(rule.mayLoadPages());
    rule.applyOfflineRule(views());
    EXPECT_TRUE(hasRule(main));
}

TEST_F(AccessRuleTest, NoRuleLeavesAnAppWithInternetAlone)
{
    setInternet("on");
    EXPECT_TRUE(rule.mayLoadPages());
    EXPECT_FALSE(rule.applyOfflineRule(views()));
    EXPECT_EQ(main.loadCount, 0);
    EXPECT_TRUE(main.ruleLists.empty());
}

TEST_F(AccessRuleTest, ByDefaultTheProcessWideRuleServes)
{
    host::AccessRule shared("notes");
    EXPECT_FALSE(shared.mayLoadPages());
    host::OfflineRule::shared().request([] {});
    ASSERT_TRUE(shared.mayLoadPages());
    shared.applyOfflineRule(views());
    ASSERT_EQ(main.ruleLists.size(), 1u);
    auto* list = dynamic_cast<FakeContentRuleList*>(main.ruleLists[0].get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->identifier(), "ZelkAIOffline");
    EXPECT_EQ(list->source,
        R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}},{"trigger":{"url-filter":"^wss?://"},"action":{"type":"block"}}])");
}

} // namespace
