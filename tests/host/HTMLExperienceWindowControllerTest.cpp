#include "host/HostTestSupport.h"

#include "core/Identity.h"
#include "host/AppAccessPolicy.h"
#include "host/BridgeEntry.h"
#include "host/DesignTokenSource.h"
#include "host/FallbackPageSource.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HostServices.h"
#include "host/OfflineRule.h"
#include "host/PageScripts.h"
#include "host/ZelkWebView.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

using test::fake;

struct Received {
    host::ZelkWebView* sender;
    nlohmann::json body;
};

// Takes every page message that passed the sender check and answers true.
class RecordingEntry final : public host::BridgeEntry {
public:
    explicit RecordingEntry(std::vector<Received>& received) : m_received(received) { }
    void receive(Controller&, host::ZelkWebView& sender, const nlohmann::json& body,
        std::unique_ptr<platform::ScriptReply> reply) override
    {
        m_received.push_back({ &sender, body });
        reply->resolve("true");
    }

private:
    std::vector<Received>& m_received;
};

struct ControllerTest : testing::Test {
    ControllerTest()
    {
        folder = env.home.path() / "apps" / "sample";
        test::writeFile(folder / "index.html", "<!doctype html><p>app</p>");
        host::HostServices::shared().setBridgeEntry(std::make_unique<RecordingEntry>(received));
    }

    std::unique_ptr<Controller> make(Controller::Style style = Controller::Style::Window)
    {
        return std::make_unique<Controller>(folder, style, kind, "sample");
    }

    // Loads the app and lets the load reach the page files.
    std::unique_ptr<Controller> started()
    {
        auto controller = make();
        controller->clearWebCache();
        env.loop.runUntilIdle();
        return controller;
    }

    std::shared_ptr<platform::fake::RecordedReply> post(host::ZelkWebView& view, nlohmann::json body)
    {
        return fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
    }

    test::TestEnvironment env;
    test::LogCapture log;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::filesystem::path folder;
    std::vector<Received> received;
};

TEST_F(ControllerTest, BuildsTheWindowPanelsAndBridgedViews)
{
    auto window = make(Controller::Style::Window);
    EXPECT_EQ(window->windowPanel(), nullptr);
    EXPECT_EQ(window->window().frame(), (platform::Rect { 0, 0, 680, 480 }));
    EXPECT_EQ(window->previewPanel().window().frame(), (platform::Rect { 0, 0, 260, 226 }));
    EXPECT_EQ(window->overlayPanel().window().frame(), (platform::Rect { 0, 0, 100, 100 }));
    EXPECT_EQ(window->backgroundPanel().window().frame(), (platform::Rect { 0, 0, 10, 10 }));
    EXPECT_EQ(window->backgroundWebView(), nullptr);
    EXPECT_TRUE(window->webView().becomesKeyOnClick());
    EXPECT_FALSE(window->previewWebView().becomesKeyOnClick());
    EXPECT_TRUE(window->webView().onlyWhileEditingText());

    auto popup = make(Controller::Style::Popup);
    ASSERT_NE(popup->windowPanel(), nullptr);
    EXPECT_EQ(popup->window().frame(), (platform::Rect { 0, 0, 320, 449 }));

    std::set<std::string> keys;
    for (auto* view : { &window->webView(), &window->previewWebView(), &window->overlayWebView() }) {
        auto& page = fake(*view);
        EXPECT_TRUE(page.hasHandler("zelk"));
        ASSERT_EQ(page.userScripts.size(), 5u);
        EXPECT_EQ(page.userScripts[0].frames, platform::InjectionFrames::All);
        EXPECT_NE(page.userScripts[0].source.find("is not available in "), std::string::npos);
        EXPECT_TRUE(page.userScripts[0].allowList.empty());
        for (size_t i = 1; i < 5; ++i) {
            EXPECT_EQ(page.userScripts[i].frames, platform::InjectionFrames::MainFrameOnly) << i;
            // Only documents of the app's own folder get the interface and the key.
            EXPECT_EQ(page.userScripts[i].allowList, std::vector<std::string> { "zelk-app://app/*" }) << i;
        }
        EXPECT_NE(page.userScripts[2].source.find("window.zelk"), std::string::npos);
        EXPECT_EQ(page.userScripts[3].source, core::Identity::shared().bridgeAliasScript());
        EXPECT_EQ(page.userScripts[4].source, "/* sample app */");
        // The page key lives in the main-frame scripts only, and differs per view;
        // no document holds it before a load.
        ASSERT_EQ(view->scriptKey().size(), 64u);
        EXPECT_TRUE(view->pageKey().empty());
        EXPECT_NE(page.userScripts[2].source.find("\"" + view->scriptKey() + "\""), std::string::npos);
        EXPECT_NE(page.userScripts[1].source.find("\"" + view->scriptKey() + "\""), std::string::npos);
        EXPECT_EQ(page.userScripts[0].source.find(view->scriptKey()), std::string::npos);
        keys.insert(view->scriptKey());
    }
    EXPECT_EQ(keys.size(), 3u);
}

TEST_F(ControllerTest, AcceptsOnlyMessagesCarryingTheCurrentKeyFromTheAppsOwnPage)
{
    auto controller = started();
    auto& view = controller->webView();
    auto oldKey = view.pageKey();

    auto accepted = post(view, { { "action", "hello" }, { "n", 1 } });
    EXPECT_TRUE(accepted->resolved);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].sender, &view);
    EXPECT_FALSE(received[0].body.contains("__zelkKey")) << "the key never reaches the services";
    EXPECT_EQ(received[0].body["n"], 1);
    // The page's API posts the same message as one JSON text.
    auto asText = [](const std::string& message) { return nlohmann::json(message).dump(); };
    EXPECT_TRUE(fake(view).postMessage("zelk", asText(test::pageMessage({ { "action", "hello" }, { "n", 2 } }, oldKey)))->resolved);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_FALSE(received[1].body.contains("__zelkKey"));
    EXPECT_EQ(received[1].body["n"], 2);

    struct Case {
        const char* name;
        std::string body;
    };
    std::vector<Case> refused = {
        { "no key", nlohmann::json({ { "action", "hello" } }).dump() },
        { "wrong key", test::pageMessage({ { "action", "hello" } }, std::string(64, 'a')) },
        { "key of another view", test::pageMessage({ { "action", "hello" } }, controller->previewWebView().scriptKey()) },
        { "key as a number", nlohmann::json({ { "action", "hello" }, { "__zelkKey", 5 } }).dump() },
        { "not an object", "\"hello\"" },
        { "wrong key in a text", asText(test::pageMessage({ { "action", "hello" } }, std::string(64, 'a'))) },
        { "a text in a text", asText(asText(test::pageMessage({ { "action", "hello" } }, oldKey))) },
    };
    for (const auto& c : refused) {
        auto reply = fake(view).postMessage("zelk", c.body);
        EXPECT_TRUE(reply->answered) << c.name;
        EXPECT_FALSE(reply->resolved) << c.name;
        EXPECT_EQ(reply->value, "only the app's own page can call zelk") << c.name;
    }
    EXPECT_EQ(received.size(), 2u);

    // A new load gives a new key; the old one is refused from then on.
    controller->clearWebCache();
    env.loop.runUntilIdle();
    EXPECT_NE(view.pageKey(), oldKey);
    EXPECT_FALSE(fake(view).postMessage("zelk", test::pageMessage({ { "action", "hello" } }, oldKey))->resolved);
    EXPECT_TRUE(post(view, { { "action", "hello" } })->resolved);

    // A main frame that left the app's folder (about:blank, another site) is refused even with the key.
    auto appKey = view.pageKey();
    fake(view).loadHTMLString("<p>elsewhere</p>");
    EXPECT_FALSE(fake(view).postMessage("zelk", test::pageMessage({ { "action", "hello" } }, appKey))->resolved);
    EXPECT_EQ(received.size(), 3u);
}

// The default replaced a page that was only slow: whatever it says late, its
// ready() or another call, brings it back with more time, and none of its
// late calls is taken for a forger's.
TEST_F(ControllerTest, ASlowPageThatSpeaksLateComesBackWithMoreTime)
{
    auto controller = started();
    auto& view = controller->webView();
    auto& page = fake(view);
    auto slowKey = view.pageKey();
    env.loop.advanceBy(3s);
    ASSERT_TRUE(controller->isShowingFallback());
    ASSERT_NE(view.pageKey(), slowKey);
    auto loads = page.loadCount;

    test::LogCapture late;
    auto message = page.postMessage("zelk", test::pageMessage({ { "action", "save" } }, slowKey));
    EXPECT_EQ(message->value, "this page is loading again: its calls are answered there");
    env.loop.runUntilIdle();
    EXPECT_FALSE(controller->isShowingFallback());
    EXPECT_EQ(page.loadCount, loads + 1);
    EXPECT_EQ(page.loadedPage, "index.html");
    // Its ready(), on its way meanwhile, is answered and loads nothing more.
    auto ready = page.postMessage("zelk", test::pageMessage({ { "action", "ready" } }, slowKey));
    EXPECT_TRUE(ready->resolved);
    env.loop.runUntilIdle();
    EXPECT_EQ(page.loadCount, loads + 1);
    EXPECT_TRUE(received.empty()) << "the late calls were the host's to answer";
    EXPECT_EQ(late.count("ZelkAI: refused a page message that did not come from sample's own page"), 0u);
    for (const auto& line : late.lines()) {
        EXPECT_EQ(line.find("not taken"), std::string::npos) << line;
    }

    // Six seconds now: slow again, and late again, it gets twelve.
    env.loop.advanceBy(5900ms);
    EXPECT_FALSE(controller->isShowingFallback());
    auto secondKey = view.pageKey();
    env.loop.advanceBy(100ms);
    ASSERT_TRUE(controller->isShowingFallback());
    EXPECT_EQ(controller->jsErrors().back(), "ZelkAI could not load it: index.html did not call zelk.ready() within 6 seconds. Showing the default instead.");
    EXPECT_TRUE(page.postMessage("zelk", test::pageMessage({ { "action", "ready" } }, secondKey))->resolved);
    env.loop.runUntilIdle();
    env.loop.advanceBy(11900ms);
    EXPECT_FALSE(controller->isShowingFallback());

    // Only the page the default replaced comes back: not a forger, nor the default itself.
    env.loop.advanceBy(100ms);
    ASSERT_TRUE(controller->isShowingFallback());
    loads = page.loadCount;
    EXPECT_FALSE(page.postMessage("zelk", test::pageMessage({ { "action", "ready" } }, std::string(64, 'a')))->resolved);
    EXPECT_EQ(late.count("ZelkAI: refused a page message that did not come from sample's own page"), 1u);
    EXPECT_TRUE(page.postMessage("zelk", test::pageMessage({ { "action", "ready" } }, view.pageKey()))->resolved);
    env.loop.runUntilIdle();
    EXPECT_EQ(page.loadCount, loads);
    EXPECT_TRUE(controller->isShowingFallback());
}

// A page that is still starting at its ready time is not replaced yet: one
// whose commit the host has not heard of (a busy machine) gets up to sixteen
// ready times; one that committed late gets its ready time from the commit;
// one that talks to the host gets four ready times from its commit. A page
// that committed in time and says nothing gets the default at its time.
TEST_F(ControllerTest, APageStillStartingAtItsReadyTimeGetsMoreTimeWithinABound)
{
    struct Case {
        const char* name;
        bool holdCommit; // the host hears of the commit at `commitAt`
        std::chrono::milliseconds commitAt;
        bool talks; // a call each second from the commit on
        std::chrono::milliseconds fallbackAt; // never ready
    };
    const Case cases[] = {
        { "silent, committed in time", false, 0ms, false, 3s },
        { "commit heard late", true, 2500ms, false, 5500ms },
        { "commit heard after four ready times", true, 14s, false, 17s },
        { "commit never heard", true, 90s, false, 48s },
        { "talking", false, 0ms, true, 12s },
        { "talking after a late commit", true, 5s, true, 17s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = make();
        auto& view = controller->webView();
        auto& page = fake(view);
        page.holdCommits = c.holdCommit;
        controller->clearWebCache();
        env.loop.runUntilIdle();
        std::chrono::milliseconds elapsed = 0ms;
        bool committed = !c.holdCommit;
        while (!controller->isShowingFallback() && elapsed < 60s) {
            if (!committed && elapsed >= c.commitAt) {
                page.seeHeldCommit();
                committed = true;
            }
            if (committed && c.talks && elapsed.count() % 1000 == 0) {
                EXPECT_TRUE(post(view, { { "action", "hello" } })->resolved);
            }
            env.loop.advanceBy(100ms);
            elapsed += 100ms;
        }
        EXPECT_EQ(elapsed, c.fallbackAt);
        // The sentence tells the time the page had, grace and all.
        auto seconds = std::to_string(std::lround(std::chrono::duration<double>(c.fallbackAt).count()));
        EXPECT_EQ(controller->jsErrors().back(),
            "ZelkAI could not load it: index.html did not call zelk.ready() within " + seconds + " seconds. Showing the default instead.");
        page.holdCommits = false;
        while (page.seeHeldCommit()) { }
    }

    // Ready within the extra time, it keeps its own page.
    auto controller = make();
    auto& view = controller->webView();
    fake(view).holdCommits = true;
    controller->clearWebCache();
    env.loop.runUntilIdle();
    auto loadKey = view.scriptKey();
    env.loop.advanceBy(3s);
    EXPECT_FALSE(controller->isShowingFallback());
    fake(view).seeHeldCommit();
    env.loop.advanceBy(1s);
    auto loads = fake(view).loadCount;
    EXPECT_TRUE(fake(view).postMessage("zelk", test::pageMessage({ { "action", "ready" } }, loadKey))->resolved);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().body["action"], "ready");
    controller->setPageReady(true); // what the bridge's ready does
    env.loop.advanceBy(20s);
    EXPECT_TRUE(controller->pageReady());
    EXPECT_FALSE(controller->isShowingFallback());
    EXPECT_EQ(fake(view).loadCount, loads);
    EXPECT_EQ(log.count("ZelkAI: refused a page message that did not come from sample's own page"), 0u);
}

// The scripts are swapped for the next document when a commit is heard; on a
// loaded machine the document that just committed may run them instead.
TEST_F(ControllerTest, APageThatRanTheNextDocumentsScriptsKeepsThatKeyAndTheNextGetsANewOne)
{
    auto controller = started();
    auto& view = controller->webView();
    auto& page = fake(view);
    auto loadKey = view.pageKey();
    auto swappedKey = view.scriptKey();
    ASSERT_NE(swappedKey, loadKey);

    test::LogCapture seen;
    EXPECT_TRUE(page.postMessage("zelk", test::pageMessage({ { "action", "ready" } }, swappedKey))->resolved);
    EXPECT_EQ(seen.count("ZelkAI: refused a page message that did not come from sample's own page"), 0u);
    EXPECT_EQ(view.pageKey(), swappedKey);
    EXPECT_NE(view.scriptKey(), swappedKey) << "the next document needs a key of its own";
    EXPECT_TRUE(page.postMessage("zelk", test::pageMessage({ { "action", "hello" } }, swappedKey))->resolved);

    // The next document holds neither key; the page it replaced is only late.
    controller->clearWebCache();
    env.loop.runUntilIdle();
    EXPECT_NE(view.pageKey(), swappedKey);
    EXPECT_EQ(page.postMessage("zelk", test::pageMessage({ { "action", "hello" } }, swappedKey))->value,
        "this page was replaced: its calls no longer reach the app");
    EXPECT_TRUE(post(view, { { "action", "hello" } })->resolved);

    // Once the app's page is gone, the key made for the next one opens nothing.
    fake(view).loadHTMLString("<p>elsewhere</p>");
    EXPECT_FALSE(page.postMessage("zelk", test::pageMessage({ { "action", "hello" } }, view.scriptKey()))->resolved);
}

TEST_F(ControllerTest, ADocumentFromElsewhereGetsNoKeyNorEventsAndTheAppsNextPageANewKey)
{
    auto controller = started();
    auto& view = controller->webView();
    auto& page = fake(view);
    auto appKey = view.pageKey();
    ASSERT_EQ(appKey.size(), 64u);
    EXPECT_NE(view.scriptKey(), appKey) << "the next document gets a key of its own";

    auto eventsHeard = [&] {
        bool completed = false;
        auto before = page.evaluatedScripts.size();
        controller->sendAppEvent("link", { { "path", "sample/today" } });
        controller->sendPageEvent("open", nullptr, [&completed] { completed = true; });
        env.loop.runUntilIdle();
        EXPECT_TRUE(completed) << "the completion runs whether or not the page hears the event";
        return page.evaluatedScripts.size() - before;
    };
    EXPECT_EQ(eventsHeard(), 2u);

    // The page follows a link to another site.
    page.commit("http://127.0.0.1:8080/elsewhere");
    EXPECT_TRUE(view.pageKey().empty());
    EXPECT_EQ(eventsHeard(), 0u);
    for (const auto& key : { appKey, view.scriptKey() })
        EXPECT_FALSE(page.postMessage("zelk", test::pageMessage({ { "action", "hello" } }, key))->resolved);

    // And comes back: a new document, a new key, and the events again.
    page.commit("zelk-app://app/index.html");
    EXPECT_EQ(view.pageKey().size(), 64u);
    EXPECT_NE(view.pageKey(), appKey);
    EXPECT_FALSE(page.postMessage("zelk", test::pageMessage({ { "action", "hello" } }, appKey))->resolved);
    EXPECT_TRUE(post(view, { { "action", "hello" } })->resolved);
    EXPECT_EQ(eventsHeard(), 2u);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(ControllerTest, WithoutTheBridgeEveryActionIsUnknown)
{
    host::HostServices::shared().setBridgeEntry(nullptr);
    auto controller = started();
    auto reply = post(controller->webView(), { { "action", "nope" } });
    EXPECT_FALSE(reply->resolved);
    EXPECT_EQ(reply->value, "unknown action: nope");
}

TEST_F(ControllerTest, NoPageLoadsBeforeTheOfflineRuleAndOneCompilationServesAllApps)
{
    auto& factory = env.platform.webViewFactory;
    factory.holdCompilation = true;
    test::writeFile(env.home.path() / "apps" / "other" / "index.html", "<p>other</p>");
    auto first = make();
    auto second = std::make_unique<Controller>(env.home.path() / "apps" / "other", Controller::Style::Popup, kind, "other");
    first->clearWebCache();
    second->clearWebCache();
    first->clearWebCache();
    env.loop.runUntilIdle();
    EXPECT_EQ(factory.compileCount, 1);
    EXPECT_EQ(fake(first->webView()).loadCount, 0);
    EXPECT_EQ(fake(second->webView()).loadCount, 0);
    EXPECT_EQ(factory.cacheClearCount, 0);

    factory.finishCompilations();
    env.loop.runUntilIdle();
    EXPECT_EQ(factory.compileCount, 1);
    EXPECT_EQ(factory.cacheClearCount, 1) << "the loads asked for together share one clear";
    for (auto* controller : { first.get(), second.get() }) {
        EXPECT_EQ(fake(controller->webView()).loadCount, 1) << "one load per app";
        EXPECT_EQ(fake(controller->webView()).loadedPage, "index.html");
        // Without per-app settings no app has Internet access: every page view carries the rule.
        for (auto* view : { &controller->webView(), &controller->previewWebView(), &controller->overlayWebView() }) {
            ASSERT_EQ(fake(*view).ruleLists.size(), 1u);
            EXPECT_EQ(fake(*view).ruleLists[0]->identifier(), "ZelkAIOffline");
        }
        EXPECT_TRUE(controller->offlineApplied());
    }
    auto* rules = dynamic_cast<platform::fake::FakeContentRuleList*>(fake(first->webView()).ruleLists[0].get());
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->source, R"([{"trigger":{"url-filter":"^https?://"},"action":{"type":"block"}},{"trigger":{"url-filter":"^wss?://"},"action":{"type":"block"}}])");

    // Later loads do not compile again nor add the rule twice.
    first->clearWebCache();
    env.loop.runUntilIdle();
    EXPECT_EQ(factory.compileCount, 1);
    EXPECT_EQ(fake(first->webView()).ruleLists.size(), 1u);
}

TEST_F(ControllerTest, TheSettingsDecideTheRuleBeforeThePagesLoad)
{
    // Only Internet access; the rule notes how many loads came before it.
    struct InternetOnly final : host::AppAccessPolicy {
        explicit InternetOnly(std::vector<std::string>& order) : order(order) { }
        bool hasAccess(const Controller&, const std::string& kind) const override { return kind == "internet"; }
        void applyOfflineRule(Controller& controller) override
        {
            order.push_back("rule, " + std::to_string(fake(controller.webView()).loadCount) + " loads");
        }
        std::vector<std::string>& order;
    };
    std::vector<std::string> order;
    host::HostServices::shared().setAccessPolicy(std::make_unique<InternetOnly>(order));
    auto controller = started();
    EXPECT_TRUE(controller->internetAllowed());
    EXPECT_TRUE(controller->hasAccess("internet"));
    EXPECT_FALSE(controller->hasAccess("files"));
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], "rule, 0 loads");
    EXPECT_EQ(fake(controller->webView()).loadCount, 1);
    EXPECT_TRUE(fake(controller->webView()).ruleLists.empty());
}

TEST_F(ControllerTest, AFailedRuleCompilationIsLoggedAndAnAppWithoutInternetLoadsNothing)
{
    env.platform.webViewFactory.failCompilation = true;
    auto controller = started();
    EXPECT_TRUE(log.contains("ZelkAI: offline rule didn't compile: The rule list did not compile."));
    EXPECT_TRUE(host::OfflineRule::shared().compilationFailed());
    EXPECT_EQ(fake(controller->webView()).loadCount, 0);
    EXPECT_FALSE(controller->offlineApplied());
}

TEST_F(ControllerTest, LoadsThePageFilesAfterTheCachesAreCleared)
{
    auto& factory = env.platform.webViewFactory;
    factory.holdCacheClearing = true;
    auto controller = make();
    controller->clearWebCache();
    env.loop.runUntilIdle();
    auto* app = static_cast<test::SampleApp*>(&controller->app());
    EXPECT_EQ(app->loads, 1);
    EXPECT_EQ(fake(controller->webView()).loadCount, 0);

    factory.finishCacheClearing();
    EXPECT_EQ(fake(controller->webView()).loadedPage, "index.html");
    EXPECT_EQ(fake(controller->webView()).loadedFolder, folder);
    // No preview.html or overlay.html: those views load nothing (no web process
    // starts for them), never a preview fallback, and the overlay panel stays out.
    EXPECT_EQ(fake(controller->previewWebView()).loadCount, 0);
    EXPECT_EQ(fake(controller->overlayWebView()).loadCount, 0);
    EXPECT_FALSE(controller->hasOverlay());
    EXPECT_FALSE(controller->overlayPanel().isVisible());

    // The three seconds count from the start of the load, cache clearing included.
    env.loop.advanceBy(3100ms);
    EXPECT_TRUE(controller->isShowingFallback());
    EXPECT_FALSE(controller->isShowingPreviewFallback());
}

TEST_F(ControllerTest, AnOverlayPageShowsItsPanelAndItsFailureHidesIt)
{
    test::writeFile(folder / "overlay.html", "<p>overlay</p>");
    auto controller = started();
    EXPECT_TRUE(controller->hasOverlay());
    EXPECT_EQ(fake(controller->overlayWebView()).loadedPage, "overlay.html");
    EXPECT_TRUE(controller->overlayPanel().isVisible());

    fake(controller->overlayWebView()).failLoad("no such file");
    EXPECT_FALSE(controller->overlayPanel().isVisible());
    ASSERT_EQ(controller->jsErrors().size(), 1u);
    EXPECT_EQ(controller->jsErrors()[0], "[overlay.html] ZelkAI could not load it: no such file.");
    EXPECT_FALSE(controller->isShowingFallback());
}

TEST_F(ControllerTest, TheFallbackPageIsTheKindsDefaultWithItsSheetsInlineAndLoadsOnce)
{
    struct SystemSheet final : host::FallbackPageSource {
        std::string designSystemCSS() const override { return "/* system */"; }
    };
    host::HostServices::shared().setFallbackPages(std::make_unique<SystemSheet>());
    auto controller = started();
    bool waited = false;
    controller->addReadyWaiter([&] { waited = true; });
    auto& page = fake(controller->webView());

    env.loop.advanceBy(1s);
    page.failLoad("The page did not load.");
    EXPECT_TRUE(controller->isShowingFallback());
    EXPECT_EQ(page.loadCount, 2);
    EXPECT_EQ(*page.loadedHTML,
        "<!doctype html><title>ZelkAI</title><style>\n:root { --row: 1; }\n</style><p>zelk</p>");

    // The ready check fails too: a second entry, no second load.
    env.loop.advanceBy(2s);
    EXPECT_EQ(controller->jsErrors().size(), 2u);
    EXPECT_EQ(page.loadCount, 2);
    // The waiters run three seconds after the fallback was loaded, the page still not ready.
    EXPECT_FALSE(waited);
    env.loop.advanceBy(1100ms);
    EXPECT_TRUE(waited);
    EXPECT_FALSE(controller->pageReady());

    auto check = controller->checkResultNow();
    EXPECT_FALSE(check.loaded);
    EXPECT_EQ(check.errors.size(), 2u);
    EXPECT_EQ(controller->errorCursor(), 2);

    // A new load starts afresh.
    controller->clearWebCache();
    env.loop.runUntilIdle();
    EXPECT_FALSE(controller->isShowingFallback());
    EXPECT_TRUE(controller->jsErrors().empty());
    EXPECT_EQ(page.loadedPage, "index.html");
}

TEST_F(ControllerTest, APageThatFailedForNowLoadsAgainUntilItGetsReady)
{
    using Failure = platform::WebView::LoadFailure;
    auto controller = started();
    auto& page = fake(controller->webView());
    ASSERT_EQ(page.loadCount, 1);

    // Out of descriptors: the default shows, and the pages load again 2 s later, then 4 s after that.
    page.failLoad("short of descriptors", Failure::Passing);
    EXPECT_TRUE(controller->isShowingFallback());
    EXPECT_EQ(page.loadCount, 2);
    env.loop.advanceBy(1900ms);
    EXPECT_EQ(page.loadCount, 2);
    env.loop.advanceBy(100ms);
    env.loop.runUntilIdle();
    EXPECT_EQ(page.loadCount, 3);
    EXPECT_EQ(page.loadedPage, "index.html");
    EXPECT_FALSE(controller->isShowingFallback());
    page.failLoad("short of descriptors", Failure::Passing);
    env.loop.advanceBy(4s);
    env.loop.runUntilIdle();
    EXPECT_EQ(page.loadedPage, "index.html");
    EXPECT_EQ(page.loadCount, 5);

    // Once it gets ready, nothing more; a failure for good is not tried again.
    controller->setPageReady(true);
    env.loop.advanceBy(60s);
    EXPECT_EQ(page.loadCount, 5);
    page.failLoad("no such file");
    env.loop.advanceBy(60s);
    EXPECT_EQ(page.loadCount, 6);
    EXPECT_TRUE(controller->isShowingFallback());
}

TEST_F(ControllerTest, APageThatKeepsFailingForNowIsTriedFiveTimes)
{
    auto controller = started();
    auto& page = fake(controller->webView());
    for (int attempt = 0; attempt < 8; ++attempt) {
        page.failLoad("short of descriptors", platform::WebView::LoadFailure::Passing);
        env.loop.advanceBy(40s);
        env.loop.runUntilIdle();
    }
    std::vector<std::string> waits;
    for (const auto& line : log.lines())
        if (line.rfind("HTMLExperience: loading the pages again in ", 0) == 0)
            waits.push_back(line.substr(43, line.find(' ', 43) - 43));
    EXPECT_EQ(waits, (std::vector<std::string> { "2", "4", "8", "16", "32" }));
    EXPECT_TRUE(controller->isShowingFallback());
}

TEST_F(ControllerTest, APreviewThatMissesItsReadyTimeGetsTheDefaultPreview)
{
    test::writeFile(folder / "preview.html", "<p>preview</p>");
    struct PreviewPage final : host::FallbackPageSource {
        std::string defaultPreviewPage() const override { return "<p>{{brand}} preview by {{api}}</p>"; }
    };
    host::HostServices::shared().setFallbackPages(std::make_unique<PreviewPage>());
    auto controller = started();
    EXPECT_EQ(fake(controller->previewWebView()).loadedPage, "preview.html");
    controller->setPageReady(true);
    env.loop.advanceBy(3s);
    EXPECT_FALSE(controller->isShowingFallback());
    EXPECT_TRUE(controller->isShowingPreviewFallback());
    EXPECT_EQ(fake(controller->previewWebView()).loadedHTML, std::optional<std::string>("<p>ZelkAI preview by zelk</p>"));
    ASSERT_EQ(controller->jsErrors().size(), 1u);
    EXPECT_EQ(controller->jsErrors()[0],
        "ZelkAI could not load it: preview.html did not call zelk.ready() within 3 seconds. Showing the default instead.");
}

TEST_F(ControllerTest, APreviewPageThatGoesAwayIsEmptiedAtTheNextLoad)
{
    test::writeFile(folder / "preview.html", "<p>preview</p>");
    auto controller = started();
    ASSERT_EQ(fake(controller->previewWebView()).loadedPage, "preview.html");
    std::filesystem::remove(folder / "preview.html");
    controller->clearWebCache();
    env.loop.runUntilIdle();
    EXPECT_EQ(fake(controller->previewWebView()).loadedHTML, std::optional<std::string>(""));
    EXPECT_TRUE(fake(controller->previewWebView()).userScripts.empty());
}

TEST_F(ControllerTest, AnEndedContentProcessOrAReloadEndsTheReadyCheckOfThePageItHeld)
{
    test::writeFile(folder / "preview.html", "<p>preview</p>");
    const std::string crashed = "ZelkAI could not load it: the web content process crashed. Showing the default instead.";
    auto late = [](const std::string& page, int seconds = 3) {
        return "ZelkAI could not load it: " + page + " did not call zelk.ready() within " + std::to_string(seconds)
            + " seconds. Showing the default instead.";
    };
    enum class Then { MainCrashes, PreviewCrashes, BothCrash, AppReloads };
    struct Case {
        const char* name;
        Then then;
        std::vector<std::string> errors; // three seconds after the first load
    };
    const std::vector<Case> cases = {
        { "main page", Then::MainCrashes, { crashed } },
        { "preview page", Then::PreviewCrashes, { crashed } },
        { "both pages", Then::BothCrash, { crashed, crashed } },
        { "reload", Then::AppReloads, {} },
    };
    for (const auto& c : cases) {
        auto controller = started();
        env.loop.advanceBy(500ms);
        controller->setPageReady(true);
        controller->setPreviewReady(true);
        env.loop.advanceBy(500ms);
        switch (c.then) {
        case Then::MainCrashes:
            fake(controller->webView()).terminateWebProcess();
            break;
        case Then::PreviewCrashes:
            fake(controller->previewWebView()).terminateWebProcess();
            break;
        case Then::BothCrash:
            fake(controller->webView()).terminateWebProcess();
            fake(controller->previewWebView()).terminateWebProcess();
            break;
        case Then::AppReloads:
            env.platform.webViewFactory.holdCacheClearing = true;
            controller->reloadApp();
            break;
        }
        env.loop.advanceBy(2100ms);
        EXPECT_EQ(controller->jsErrors(), c.errors) << c.name;
        if (c.then == Then::AppReloads) {
            // The new load's own check still runs; a main page that has not
            // even committed gets up to sixteen ready times.
            env.loop.advanceBy(1s);
            EXPECT_EQ(controller->jsErrors(), (std::vector<std::string> { late("preview.html") })) << c.name;
            env.loop.advanceBy(44s);
            EXPECT_EQ(controller->jsErrors(), (std::vector<std::string> { late("preview.html") })) << c.name;
            env.loop.advanceBy(1s);
            // It is told the time it had.
            EXPECT_EQ(controller->jsErrors(), (std::vector<std::string> { late("preview.html"), late("index.html", 48) })) << c.name;
            env.platform.webViewFactory.holdCacheClearing = false;
            env.platform.webViewFactory.finishCacheClearing();
        }
        controller->tearDown();
    }
}

TEST_F(ControllerTest, ABackgroundPageFailureIsRecordedAndLeavesThePreviewAlone)
{
    test::writeFile(folder / "preview.html", "<p>preview</p>");
    auto controller = started();
    controller->setPreviewReady(true);
    controller->setBackgroundWebView(controller->makeWebView(controller->backgroundPanel().window(),
        Controller::BecomesKey::No, Controller::Bridge::Yes, Controller::Throttling::Unthrottled));
    auto& background = fake(*controller->backgroundWebView());
    int loadsBefore = background.loadCount;

    background.terminateWebProcess();
    ASSERT_EQ(controller->jsErrors().size(), 1u);
    EXPECT_EQ(controller->jsErrors()[0], "[background.js] ZelkAI could not load it: the web content process crashed.");
    EXPECT_TRUE(controller->previewReady());
    EXPECT_FALSE(controller->isShowingPreviewFallback());
    EXPECT_EQ(background.loadCount, loadsBefore);
    EXPECT_EQ(fake(controller->previewWebView()).loadedPage, "preview.html");
}

TEST(PageEventScriptTest, NameAndDetailEnterAsJSON)
{
    test::TestEnvironment env;
    struct Case {
        const char* name;
        std::optional<nlohmann::json> detail;
        const char* script;
    };
    std::vector<Case> cases = {
        { "open", nlohmann::json("hello"), R"(window.dispatchEvent(new CustomEvent("zelk:open", {detail: ["hello"][0]})))" },
        { "open", std::nullopt, R"(window.dispatchEvent(new CustomEvent("zelk:open", {detail: null})))" },
        { "count", nlohmann::json(3), R"(window.dispatchEvent(new CustomEvent("zelk:count", {detail: [3][0]})))" },
        { "it's \"x\"'); alert(1); ('", nlohmann::json({ { "q", "'\"</script>" } }),
            R"(window.dispatchEvent(new CustomEvent("zelk:it's \"x\"'); alert(1); ('", {detail: [{"q":"'\"</script>"}][0]})))" },
        { "bad", nlohmann::json(std::string("\xff\xfe")), R"(window.dispatchEvent(new CustomEvent("zelk:bad", {detail: null})))" },
    };
    for (const auto& c : cases) {
        auto script = c.detail ? host::pageEventScript(c.name, *c.detail) : host::pageEventScript(c.name);
        EXPECT_EQ(script, c.script) << c.name;
    }
}

TEST_F(ControllerTest, EventsReachTheirPagesAndAppEventsReachEveryPage)
{
    test::writeFile(folder / "preview.html", "<p>preview</p>");
    auto controller = started();
    controller->sendPageEvent("close");
    EXPECT_EQ(fake(controller->webView()).evaluatedScripts.back(), R"(window.dispatchEvent(new CustomEvent("zelk:close", {detail: null})))");
    bool completed = false;
    controller->sendPageEvent("hide", &controller->previewWebView(), [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(fake(controller->previewWebView()).evaluatedScripts.size(), 1u);

    controller->setBackgroundWebView(controller->makeWebView(controller->backgroundPanel().window(),
        Controller::BecomesKey::No, Controller::Bridge::Yes, Controller::Throttling::Unthrottled));
    auto surface = controller->makeWebView(controller->backgroundPanel().window(), Controller::BecomesKey::No,
        Controller::Bridge::Yes, Controller::Throttling::Normal);
    test::listSurfaces({ surface.get() });
    for (auto* view : { controller->backgroundWebView(), surface.get() }) {
        controller->installPageScripts(*view);
        fake(*view).loadAppPage(folder, ".support/page.html");
    }
    std::vector<std::string> order;
    for (auto* view : { controller->backgroundWebView(), &controller->webView(), surface.get() })
        fake(*view).onEvaluate = [&order, view, &controller](const std::string&) {
            order.push_back(view == controller->backgroundWebView() ? "background" : view == &controller->webView() ? "main" : "surface");
        };
    controller->sendAppEvent("tick", { { "n", 1 } });
    EXPECT_EQ(order, (std::vector<std::string> { "background", "main", "surface" }));
    EXPECT_EQ(fake(*surface).evaluatedScripts.back(), R"(window.dispatchEvent(new CustomEvent("zelk:tick", {detail: [{"n":1}][0]})))");
}

TEST_F(ControllerTest, ThemeChangesPushTokensToMainAndPreviewAndTellTheMainPage)
{
    struct Tokens final : host::DesignTokenSource {
        std::optional<std::string> designTokensCSS(const Controller&) const override { return ":root { --zelk-bg: \"x\"; }"; }
    };
    host::HostServices::shared().setDesignTokens(std::make_unique<Tokens>());
    test::writeFile(folder / "preview.html", "<p>preview</p>");
    auto controller = started();
    env.notifications.post("ThemeManagerDidChange");
    env.loop.runUntilIdle();
    auto tokens = std::string(R"(window.__zelkSetTokens && window.__zelkSetTokens([":root { --zelk-bg: \"x\"; }"][0]))");
    auto& main = fake(controller->webView()).evaluatedScripts;
    ASSERT_EQ(main.size(), 2u);
    EXPECT_EQ(main[0], tokens);
    EXPECT_EQ(main[1], R"(window.dispatchEvent(new CustomEvent("zelk:theme", {detail: null})))");
    EXPECT_EQ(fake(controller->previewWebView()).evaluatedScripts, std::vector<std::string> { tokens });

    controller.reset();
    env.notifications.post("ThemeManagerDidChange");
    env.loop.runUntilIdle();
}

TEST_F(ControllerTest, FileChangesOutsideHiddenFoldersReload)
{
    auto controller = started();
    controller->startFilePolling();
    int loads = fake(controller->webView()).loadCount;
    auto later = std::filesystem::file_time_type::clock::now() + 10s;

    test::writeFile(folder / ".support" / "activity.jsonl", "{}");
    std::filesystem::last_write_time(folder / ".support" / "activity.jsonl", later);
    env.loop.advanceBy(600ms);
    EXPECT_EQ(fake(controller->webView()).loadCount, loads);

    std::filesystem::last_write_time(folder / "index.html", later);
    env.loop.advanceBy(600ms);
    EXPECT_EQ(fake(controller->webView()).loadCount, loads + 1);
    EXPECT_TRUE(log.contains("HTMLExperience: files changed, reloading"));

    controller->stopFilePolling();
    std::filesystem::last_write_time(folder / "index.html", later + 10s);
    env.loop.advanceBy(2s);
    EXPECT_EQ(fake(controller->webView()).loadCount, loads + 1);
}

TEST(NewestModificationDateTest, SkipsHiddenItemsAndAnswersNoneForNothing)
{
    test::ScopedTempHome home;
    auto folder = home.path() / "app";
    EXPECT_FALSE(Controller::newestModificationDate(folder).has_value());
    std::filesystem::create_directories(folder / ".git");
    EXPECT_FALSE(Controller::newestModificationDate(folder).has_value());
    test::writeFile(folder / "sub" / "a.js", "a");
    auto base = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(folder / "sub" / "a.js", base + 5s);
    std::filesystem::last_write_time(folder / "sub", base);
    test::writeFile(folder / ".git" / "HEAD", "x");
    std::filesystem::last_write_time(folder / ".git" / "HEAD", base + 60s);
    EXPECT_EQ(Controller::newestModificationDate(folder), base + 5s);
}

} // namespace
