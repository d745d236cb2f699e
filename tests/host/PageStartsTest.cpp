#include "host/HostTestSupport.h"

#include "host/PageStarts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using host::PageStarts;
using test::fake;

// The queue alone: each load records its name when its turn comes.
struct PageStartsQueue : testing::Test {
    PageStarts::Turn request(const std::string& name, PageStarts::Priority priority)
    {
        return starts.request(priority, [this, name] { started.push_back(name); });
    }
    // Hidden loads that take every turn there is.
    std::vector<PageStarts::Turn> fill()
    {
        std::vector<PageStarts::Turn> turns;
        for (size_t i = 0; i < PageStarts::kAtOnce; ++i)
            turns.push_back(request("hidden " + std::to_string(i), PageStarts::Priority::Hidden));
        return turns;
    }

    test::TestEnvironment env;
    PageStarts& starts = PageStarts::shared();
    std::vector<std::string> started;
};

TEST_F(PageStartsQueue, AFewLoadsRunAtOnceShownOnesFirstAndAFinishedTurnLetsTheNextIn)
{
    auto first = fill();
    EXPECT_EQ(started.size(), PageStarts::kAtOnce) << "room for these";
    auto late = request("hidden late", PageStarts::Priority::Hidden);
    auto shown = request("shown", PageStarts::Priority::Shown);
    auto given = request("given up", PageStarts::Priority::Shown);
    request("shown later", PageStarts::Priority::Shown);
    EXPECT_EQ(starts.waiting(), 4u);

    starts.finish(given);
    EXPECT_EQ(starts.waiting(), 3u) << "a load given up before its turn leaves the queue";
    starts.finish(first[0]);
    starts.finish(first[0]);
    starts.finish(first[1]);
    EXPECT_EQ(std::vector<std::string>(started.end() - 2, started.end()), (std::vector<std::string> { "shown", "shown later" }));
    EXPECT_EQ(starts.running(), PageStarts::kAtOnce);
    starts.finish(shown);
    EXPECT_EQ(started.back(), "hidden late");
    starts.finish(late);
    EXPECT_EQ(starts.running(), PageStarts::kAtOnce - 1);
    EXPECT_EQ(starts.waiting(), 0u);
}

TEST_F(PageStartsQueue, WhileALoadThePersonWaitsForRunsNoOtherGetsATurn)
{
    auto first = fill();
    starts.finish(first[0]);
    auto held = starts.holdBack();
    request("hidden late", PageStarts::Priority::Hidden);
    request("shown", PageStarts::Priority::Shown);
    EXPECT_EQ(starts.waiting(), 2u) << "though there is room";
    starts.finish(first[1]);
    EXPECT_EQ(starts.waiting(), 2u);
    EXPECT_EQ(starts.running(), PageStarts::kAtOnce - 2) << "the running loads go on";

    starts.finish(held);
    EXPECT_EQ(std::vector<std::string>(started.end() - 2, started.end()), (std::vector<std::string> { "shown", "hidden late" }));
}

// Apps whose pages all start at once, as at the program's start.
struct PageStartsTest : testing::Test {
    std::unique_ptr<Controller> make(const std::string& id, Controller::Style style = Controller::Style::Window)
    {
        auto folder = env.home.path() / "apps" / id;
        test::writeFile(folder / "index.html", "<!doctype html><p>app</p>");
        return std::make_unique<Controller>(folder, style, kind, id);
    }
    // Apps named `prefix` and a number, all started as at the program's start.
    std::vector<std::unique_ptr<Controller>> startedApps(const std::string& prefix, size_t count)
    {
        std::vector<std::unique_ptr<Controller>> apps;
        for (size_t i = 0; i < count; ++i)
            apps.push_back(make(prefix + std::to_string(i)));
        for (auto& app : apps)
            app->startApp();
        env.loop.runUntilIdle();
        return apps;
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
};

TEST_F(PageStartsTest, APageWaitingForItsTurnHasItsWholeReadyTimeOnceItLoads)
{
    std::vector<std::unique_ptr<Controller>> apps;
    for (size_t i = 0; i <= PageStarts::kAtOnce; ++i)
        apps.push_back(make("sample-" + std::to_string(i)));
    // The last one is a widget, which shows itself once ready.
    apps.push_back(make("sample-widget", Controller::Style::Widget));
    for (auto& app : apps)
        app->reloadApp();
    env.loop.runUntilIdle();
    auto loaded = [&](size_t i) { return fake(apps[i]->webView()).loadCount > 0; };
    for (size_t i = 0; i < PageStarts::kAtOnce; ++i)
        EXPECT_TRUE(loaded(i)) << i;
    EXPECT_FALSE(loaded(PageStarts::kAtOnce));
    EXPECT_FALSE(loaded(PageStarts::kAtOnce + 1));

    // A ready page hands its turn on at once, to the widget first.
    env.loop.advanceBy(1s);
    apps[0]->setPageReady(true);
    EXPECT_TRUE(loaded(PageStarts::kAtOnce + 1));
    EXPECT_FALSE(loaded(PageStarts::kAtOnce));

    // A new load of an app gives up its old turn and waits for another.
    env.loop.advanceBy(1s);
    int firstLoads = fake(apps[1]->webView()).loadCount;
    apps[1]->reloadApp();
    env.loop.runUntilIdle();
    EXPECT_TRUE(loaded(PageStarts::kAtOnce));
    EXPECT_EQ(fake(apps[1]->webView()).loadCount, firstLoads);

    // Each page that never becomes ready falls back three seconds after its
    // turn: the widget (loading since 1 s), the next page (since 2 s), then
    // the reloaded one, whose turn came when the widget's ended.
    static_assert(PageStarts::kAtOnce == 2, "the steps follow two loads at once");
    struct Step {
        std::vector<size_t> fallen;
    };
    const size_t widget = PageStarts::kAtOnce + 1, next = PageStarts::kAtOnce;
    const Step steps[] = {
        { {} },
        { { widget } },
        { { widget, next } },
        { { widget, next } },
        { { 1, widget, next } },
    };
    for (const auto& step : steps) {
        env.loop.advanceBy(1s);
        for (size_t i = 0; i < apps.size(); ++i)
            EXPECT_EQ(apps[i]->isShowingFallback(), std::count(step.fallen.begin(), step.fallen.end(), i) == 1) << i;
    }
    EXPECT_GT(fake(apps[1]->webView()).loadCount, firstLoads);
    EXPECT_EQ(PageStarts::shared().running(), 0u);

    // A torn-down app leaves no turn behind.
    auto more = make("sample-more");
    more->reloadApp();
    EXPECT_EQ(PageStarts::shared().running(), 1u);
    more->tearDown();
    EXPECT_EQ(PageStarts::shared().running(), 0u);
}

TEST_F(PageStartsTest, AnAppOpenedWhileItsPageWaitsLoadsAtOnce)
{
    auto apps = startedApps("sample-", PageStarts::kAtOnce + 2);
    auto loaded = [&](size_t i) { return fake(apps[i]->webView()).loadCount > 0; };
    auto& last = *apps.back();
    ASSERT_FALSE(loaded(apps.size() - 1));

    // The person opens the last app while its page still waits: it loads at
    // once, though every turn is held.
    last.showApp({ 100, 100 });
    env.loop.runUntilIdle();
    EXPECT_TRUE(last.window().isVisible());
    EXPECT_TRUE(loaded(apps.size() - 1));
    EXPECT_FALSE(loaded(PageStarts::kAtOnce));
    apps[0]->setPageReady(true);
    env.loop.runUntilIdle();
    EXPECT_FALSE(loaded(PageStarts::kAtOnce)) << "no page starts loading while the opened one does";

    // Its ready time counts from its opening; once it is over, the turn
    // handed on goes to the next waiting page.
    env.loop.advanceBy(2900ms);
    EXPECT_FALSE(last.isShowingFallback());
    env.loop.advanceBy(200ms);
    EXPECT_TRUE(last.isShowingFallback());
    EXPECT_TRUE(loaded(PageStarts::kAtOnce));

    // Loaded again while on screen, with every turn held, it loads at once again.
    std::vector<std::unique_ptr<Controller>> more;
    for (size_t i = 0; i < PageStarts::kAtOnce; ++i) {
        more.push_back(make("more-" + std::to_string(i)));
        more.back()->startApp();
    }
    env.loop.runUntilIdle();
    ASSERT_EQ(PageStarts::shared().running(), PageStarts::kAtOnce);
    int loads = fake(last.webView()).loadCount;
    last.reloadApp();
    env.loop.runUntilIdle();
    EXPECT_GT(fake(last.webView()).loadCount, loads);
}

TEST_F(PageStartsTest, AnAppOpenedWhileTheOfflineRuleIsMadeLoadsBeforeTheOthers)
{
    auto& factory = env.platform.webViewFactory;
    factory.holdCompilation = true;
    auto apps = startedApps("sample-", PageStarts::kAtOnce + 2);
    auto loaded = [&](size_t i) { return fake(apps[i]->webView()).loadCount > 0; };
    auto& last = *apps.back();
    last.showApp({ 100, 100 });
    env.loop.runUntilIdle();
    ASSERT_FALSE(loaded(apps.size() - 1)) << "no page loads before the rule is there";

    // The rule is there: the opened app's page loads alone, though the
    // other apps asked first.
    factory.finishCompilations();
    env.loop.runUntilIdle();
    EXPECT_TRUE(loaded(apps.size() - 1));
    for (size_t i = 0; i + 1 < apps.size(); ++i)
        EXPECT_FALSE(loaded(i)) << i;

    last.setPageReady(true);
    env.loop.runUntilIdle();
    for (size_t i = 0; i < PageStarts::kAtOnce; ++i)
        EXPECT_TRUE(loaded(i)) << i;
    EXPECT_FALSE(loaded(PageStarts::kAtOnce));
}

TEST_F(PageStartsTest, NoPageStartsLoadingUntilTheOpenedOneIsOver)
{
    struct Case {
        const char* name;
        // Opened while its page loads hidden, rather than while it waits.
        bool openedWhileLoading;
        std::function<void(Controller&)> end;
    };
    const Case cases[] = {
        { "ready", false, [](Controller& opened) { opened.setPageReady(true); } },
        { "past its ready time", false, [this](Controller&) { env.loop.advanceBy(3100ms); } },
        { "closed for good", false, [](Controller& opened) { opened.tearDown(); } },
        { "loading hidden, then ready", true, [](Controller& opened) { opened.setPageReady(true); } },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto apps = startedApps("sample-" + std::to_string(round++) + "-", PageStarts::kAtOnce + 2);
        auto loaded = [&](size_t i) { return fake(apps[i]->webView()).loadCount > 0; };
        auto& opened = c.openedWhileLoading ? *apps.front() : *apps.back();
        env.loop.advanceBy(1s);
        opened.showApp({ 100, 100 });
        env.loop.runUntilIdle();
        ASSERT_TRUE(fake(opened.webView()).loadCount > 0);

        // A hidden page gets ready: its turn waits for the opened page.
        apps[1]->setPageReady(true);
        env.loop.runUntilIdle();
        EXPECT_FALSE(loaded(PageStarts::kAtOnce));
        EXPECT_EQ(PageStarts::shared().running(), PageStarts::kAtOnce - (c.openedWhileLoading ? 2 : 1)) << "the others go on";

        c.end(opened);
        env.loop.runUntilIdle();
        EXPECT_TRUE(loaded(PageStarts::kAtOnce));
        for (auto& app : apps)
            app->tearDown();
    }
}

TEST_F(PageStartsTest, LoadsAskedForTogetherShareOneCacheClearAndATurnNeverWaitsForAnother)
{
    auto& factory = env.platform.webViewFactory;
    factory.holdCacheClearing = true;
    auto apps = startedApps("sample-", PageStarts::kAtOnce + 2);
    auto loaded = [&](size_t i) { return fake(apps[i]->webView()).loadCount > 0; };
    EXPECT_EQ(factory.cacheClearCount, 1) << "the apps started together share one clear";
    EXPECT_FALSE(loaded(0)) << "no page loads before the caches are cleared";
    factory.finishCacheClearing();
    for (size_t i = 0; i < PageStarts::kAtOnce; ++i)
        EXPECT_TRUE(loaded(i)) << i;

    // The later turns and an app opened meanwhile load at once: their caches
    // were cleared while they waited, and a clear ends only once every
    // running web process answers.
    apps[0]->setPageReady(true);
    apps.back()->showApp({ 100, 100 });
    env.loop.runUntilIdle();
    EXPECT_TRUE(loaded(PageStarts::kAtOnce));
    EXPECT_TRUE(loaded(apps.size() - 1));
    EXPECT_EQ(factory.cacheClearCount, 1);
    apps.back()->setPageReady(true);

    // A load asked for once a clear was sent does not join it: the caches
    // may have filled since it began.
    apps[1]->reloadApp();
    env.loop.runUntilIdle();
    ASSERT_EQ(factory.cacheClearCount, 2);
    int loads = fake(apps[2]->webView()).loadCount;
    apps[2]->reloadApp();
    env.loop.runUntilIdle();
    EXPECT_EQ(factory.cacheClearCount, 3);
    EXPECT_EQ(fake(apps[2]->webView()).loadCount, loads);
    factory.finishCacheClearing();
    EXPECT_GT(fake(apps[2]->webView()).loadCount, loads);
}

} // namespace
