#include "host/HostTestSupport.h"

#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/ZelkAIFoundations.h"
#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"
#include "host/OfflineRule.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using bridge::BackgroundRunner;
using test::fake;

constexpr const char* kPage = "<!doctype html>\n"
                              "<meta charset=\"utf-8\">\n"
                              "<base href=\"../\">\n"
                              "<!-- ZelkAI writes this page: it runs background.js -->\n"
                              "<script src=\"background.js\"></script>\n";

// Grants every app every access.
struct OpenPolicy final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string&) const override { return true; }
    bool mayLoadPages(const Controller&) const override { return true; }
};

// An app named "Tea timer" with a page and a background script.
struct BackgroundRunnerTest : testing::Test {
    BackgroundRunnerTest()
    {
        test::writeFile(folder() / "index.html", "<p>app</p>");
        test::writeFile(script(), "zelk.on('tick', () => {});");
        bridge::installBridge();
        bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
        bridge::installBackgroundRunner();
        host::ExperienceSettings("sample").setAppSetting("name", "Tea timer");
        controller = std::make_unique<Controller>(folder(), Controller::Style::Window, kind, "sample");
    }

    std::filesystem::path folder() const { return env.home.path() / "apps" / "sample"; }
    std::filesystem::path script() const { return folder() / "background.js"; }
    void reload()
    {
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }
    // The script as if saved again a little later.
    void touchScript()
    {
        std::filesystem::last_write_time(script(), std::filesystem::last_write_time(script()) + 10s);
    }
    host::ZelkWebView* background() const { return controller->backgroundWebView(); }
    std::map<std::uint32_t, std::string>& held() { return env.platform.assertions.held; }
    std::vector<std::string> heldNames()
    {
        std::vector<std::string> names;
        for (auto& [number, name] : held())
            names.push_back(name);
        return names;
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::unique_ptr<Controller> controller;
    BackgroundRunner& runner = BackgroundRunner::shared();
};

TEST_F(BackgroundRunnerTest, TheScriptRunsInAPageOfItsOwnRebuiltOnlyWhenItChanged)
{
    reload();
    auto* first = background();
    ASSERT_NE(first, nullptr);
    auto& page = fake(*first);
    EXPECT_EQ(page.loadedFolder, folder());
    EXPECT_EQ(page.loadedPage, ".support/background.html");
    EXPECT_EQ(test::readFile(folder() / ".support" / "background.html"), kPage);
    EXPECT_EQ(page.userScripts.back().source, "/* sample app */");
    EXPECT_TRUE(page.hasHandler("zelk"));
    ASSERT_EQ(page.ruleLists.size(), 1u) << "an app without Internet access runs offline";
    EXPECT_EQ(page.ruleLists[0]->identifier(), host::OfflineRule::kIdentifier);
    EXPECT_TRUE(bridge::ZelkAIFoundations::shared().isStarted());

    // Its messages are the background page's.
    auto reply = page.postMessage("zelk", test::pageMessage({ { "action", "sampleAction" }, { "value", 2 } }, first->pageKey()));
    EXPECT_EQ(reply->value, R"({"took":2})");

    auto views = env.platform.webViewFactory.created.size();
    reload();
    runner.startBackgroundRunner(*controller);
    EXPECT_EQ(background(), first) << "an unchanged script keeps its page and its state";
    EXPECT_EQ(page.loadCount, 1);
    EXPECT_EQ(env.platform.webViewFactory.created.size(), views);

    std::filesystem::remove(folder() / ".support" / "background.html");
    touchScript();
    reload();
    ASSERT_NE(background(), nullptr);
    EXPECT_NE(env.platform.webViewFactory.created.size(), views);
    EXPECT_EQ(fake(*background()).loadCount, 1);
    EXPECT_EQ(test::readFile(folder() / ".support" / "background.html"), kPage);
}

TEST_F(BackgroundRunnerTest, TheRunnerStopsWithoutItsScriptWhenSwitchedOffAndWhenTornDown)
{
    runner.setKeepAwake(*controller, true);
    reload();
    ASSERT_NE(background(), nullptr);
    EXPECT_EQ(held().size(), 1u);

    std::filesystem::remove(script());
    reload();
    EXPECT_EQ(background(), nullptr);
    EXPECT_TRUE(held().empty());

    test::writeFile(script(), "");
    reload();
    ASSERT_NE(background(), nullptr);
    controller->applyAppOnOff(false);
    EXPECT_EQ(background(), nullptr);
    EXPECT_TRUE(held().empty());
    controller->applyAppOnOff(true);
    ASSERT_NE(background(), nullptr);
    EXPECT_EQ(held().size(), 1u);

    controller->tearDown();
    EXPECT_EQ(background(), nullptr);
    EXPECT_TRUE(held().empty());
    runner.startBackgroundRunner(*controller);
    EXPECT_EQ(background(), nullptr);
}

TEST_F(BackgroundRunnerTest, KeepAwakeHoldsOneAssertionWhileTheRunnerRuns)
{
    const std::string name = "Tea timer keeps working while you're away";
    reload();
    EXPECT_TRUE(held().empty());
    runner.setKeepAwake(*controller, true);
    EXPECT_EQ(host::ExperienceSettings("sample").appSetting("keepAwake"), "on");
    EXPECT_TRUE(BackgroundRunner::isKeepAwakeOn(*controller));
    EXPECT_EQ(heldNames(), std::vector<std::string> { name });

    touchScript();
    reload();
    EXPECT_EQ(heldNames(), std::vector<std::string> { name }) << "a rebuilt runner holds exactly one";

    runner.setKeepAwake(*controller, false);
    EXPECT_EQ(host::ExperienceSettings("sample").appSetting("keepAwake"), std::nullopt);
    EXPECT_TRUE(held().empty());
    EXPECT_NE(background(), nullptr);

    // Nothing can hold the computer awake: the runner runs all the same.
    env.platform.assertions.refuse = true;
    runner.setKeepAwake(*controller, true);
    EXPECT_TRUE(held().empty());
    EXPECT_NE(background(), nullptr);

    // Without a script there is nothing to keep awake for.
    env.platform.assertions.refuse = false;
    std::filesystem::remove(script());
    runner.startBackgroundRunner(*controller);
    EXPECT_TRUE(held().empty());
}

TEST_F(BackgroundRunnerTest, TheAssertionKeyKeepsTrialAndNormalRunsApart)
{
    EXPECT_EQ(BackgroundRunner::keepAwakeAssertionKey(*controller), "sample");
    env.defaults.set("ZelkAITrialRun", true);
    EXPECT_EQ(BackgroundRunner::keepAwakeAssertionKey(*controller), "sample.trial");
}

TEST_F(BackgroundRunnerTest, AnAppWithoutInternetGetsItsRunnerOnlyWithTheOfflineRule)
{
    auto& factory = env.platform.webViewFactory;
    factory.holdCompilation = true;
    runner.startBackgroundRunner(*controller);
    env.loop.runUntilIdle();
    EXPECT_EQ(background(), nullptr) << "no runner before the rule compiled";
    factory.finishCompilations();
    env.loop.runUntilIdle();
    ASSERT_NE(background(), nullptr);
    EXPECT_EQ(fake(*background()).ruleLists.size(), 1u);
}

TEST_F(BackgroundRunnerTest, AnAppWithoutInternetGetsNoRunnerWhenTheRuleFailed)
{
    env.platform.webViewFactory.failCompilation = true;
    runner.startBackgroundRunner(*controller);
    env.loop.runUntilIdle();
    EXPECT_EQ(background(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(script()));
}

TEST_F(BackgroundRunnerTest, AnAppWithInternetRunsWithoutTheRule)
{
    host::HostServices::shared().setAccessPolicy(std::make_unique<OpenPolicy>());
    runner.startBackgroundRunner(*controller);
    ASSERT_NE(background(), nullptr);
    EXPECT_TRUE(fake(*background()).ruleLists.empty());
}

TEST_F(BackgroundRunnerTest, AppEventsReachTheRunnerALoadedMainPageAndEachSurfaceWithAPage)
{
    host::HostServices::shared().setAccessPolicy(std::make_unique<OpenPolicy>());
    auto firstSurface = std::make_unique<host::ZelkWebView>(env.platform.webViews().createWebView());
    auto secondSurface = std::make_unique<host::ZelkWebView>(env.platform.webViews().createWebView());
    test::listSurfaces({ firstSurface.get(), secondSurface.get() });
    std::vector<std::string> order;
    auto watch = [&order](host::ZelkWebView& view, std::string name) {
        fake(view).onEvaluate = [&order, name](const std::string& script) {
            if (script.find("zelk:tick") != std::string::npos)
                order.push_back(name);
        };
    };
    runner.startBackgroundRunner(*controller);
    ASSERT_NE(background(), nullptr);
    watch(*background(), "background");
    watch(controller->webView(), "main");
    watch(*firstSurface, "first");
    watch(*secondSurface, "second");
    fake(*firstSurface).commit("zelk-app://app/first.html");
    fake(*secondSurface).commit("zelk-app://app/second.html");

    // A window whose page never loaded hears nothing, hidden or shown.
    controller->sendAppEvent("tick", { { "name", "x" } });
    EXPECT_EQ(order, (std::vector<std::string> { "background", "first", "second" }));

    order.clear();
    controller->window().show();
    controller->sendAppEvent("tick", { { "name", "x" } });
    EXPECT_EQ(order, (std::vector<std::string> { "background", "first", "second" }));

    order.clear();
    controller->window().hide();
    reload();
    controller->sendAppEvent("tick", { { "name", "x" } });
    EXPECT_EQ(order, (std::vector<std::string> { "background", "main", "first", "second" }));
}

TEST_F(BackgroundRunnerTest, ScriptsOfTheBuildersToolsRunInTheRunnerElseInALoadedMainPageOutsideATest)
{
    std::filesystem::remove(script());
    EXPECT_EQ(BackgroundRunner::runnerWebView(*controller), nullptr);
    reload();
    EXPECT_EQ(BackgroundRunner::runnerWebView(*controller), &controller->webView());
    controller->setTesting(true);
    EXPECT_EQ(BackgroundRunner::runnerWebView(*controller), nullptr);
    test::writeFile(script(), "");
    reload();
    ASSERT_NE(background(), nullptr);
    EXPECT_EQ(BackgroundRunner::runnerWebView(*controller), background());
}

} // namespace
