#include "host/HostTestSupport.h"
#include "host/LifecycleRecorder.h"

#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HostServices.h"
#include "host/PageReports.h"
#include "support/PageEvents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/keysym.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using Style = Controller::Style;
using test::fake;

// Notes what a test run tells the app object.
class TestedApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    void beginTestSandbox() override { hooks.push_back("start"); }
    void endTestSandbox() override { hooks.push_back("end"); }
    void simulateCopy(const std::string& text) override { hooks.push_back("copy " + text); }
    std::vector<std::string> hooks;
};

// Access as the app's settings give it.
class SettingsAccess final : public host::AppAccessPolicy {
public:
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

struct TestRunTest : testing::Test {
    TestRunTest()
    {
        test::writeFile(folder("tried") / "index.html", "<!doctype html><button id=btn>Go</button>");
        kind.id = "tried";
        kind.name = "Tried";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<TestedApp>(controller, id); };
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
    }

    std::filesystem::path folder(const std::string& id) { return env.home.path() / "apps" / id; }

    std::unique_ptr<Controller> started(const std::string& id = "tried", Style style = Style::Window)
    {
        test::writeFile(folder(id) / "index.html", "<!doctype html><p>app</p>");
        auto controller = std::make_unique<Controller>(folder(id), style, kind, id);
        controller->startApp();
        env.loop.runUntilIdle();
        controller->setPageReady(true);
        controller->flushReadyWaiters();
        return controller;
    }

    // Shown, then under test.
    std::unique_ptr<Controller> shownUnderTest(const std::string& id = "tried")
    {
        auto controller = started(id);
        controller->showApp({ 100, 100 });
        env.loop.runUntilIdle();
        controller->armTest(std::nullopt);
        return controller;
    }

    TestedApp& app(Controller& controller) { return static_cast<TestedApp&>(controller.app()); }

    std::vector<nlohmann::json> events(host::ZelkWebView& view, const char* name)
    {
        return test::pageEventDetails(fake(view).evaluatedScripts, name);
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind;
};

TEST_F(TestRunTest, EachToolCallKeepsTheRunAMinuteAndTheExpiryEndsItAndClosesTheWindow)
{
    auto controller = shownUnderTest();
    test::LifecycleRecorder recorder({ "test ended", "closed" });
    ASSERT_TRUE(controller->isTesting());
    EXPECT_EQ(app(*controller).hooks, std::vector<std::string> { "start" });

    env.loop.advanceBy(59s);
    controller->testEval("return 1", std::nullopt, [](std::string, bool) { });
    env.loop.advanceBy(59s);
    controller->testPress({}, [](std::vector<std::string>) { });
    env.loop.advanceBy(59s);
    EXPECT_TRUE(controller->isTesting()) << "every call renews the minute";
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_TRUE(recorder.events.empty());

    controller->appendTestLog("store put notes/1");
    env.loop.advanceBy(2s);
    EXPECT_FALSE(controller->isTesting()) << "61 s after the last call";
    EXPECT_FALSE(controller->window().isVisible());
    EXPECT_TRUE(controller->testLog().empty());
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "test ended tried", "closed tried" }))
        << "the store's test copy goes before the window closes";
    EXPECT_EQ(app(*controller).hooks, (std::vector<std::string> { "start", "end" }));
}

TEST_F(TestRunTest, ARunEndedByOtherMeansLeavesTheWindowToTheExpiry)
{
    auto controller = shownUnderTest();
    test::LifecycleRecorder recorder({ "test ended", "closed" });
    controller->endTest();
    controller->endTest();
    EXPECT_EQ(recorder.events, std::vector<std::string> { "test ended tried" }) << "ending twice ends once";
    env.loop.advanceBy(61s);
    EXPECT_TRUE(controller->window().isVisible()) << "the expiry of an ended run does nothing";

    // Showing the app, a trigger and tearing down end a run too.
    controller->armTest("Editor");
    controller->showApp({ 100, 100 });
    EXPECT_FALSE(controller->isTesting());
    controller->armTest(std::nullopt);
    controller->handleShortcut({ std::nullopt, "ping", std::nullopt });
    EXPECT_FALSE(controller->isTesting());
    controller->armTest(std::nullopt);
    controller->tearDown();
    EXPECT_FALSE(controller->isTesting());
    EXPECT_EQ(recorder.events.size(), 5u);
}

TEST_F(TestRunTest, ARunNotDrivingThePageEndsOnFinishButADriveKeepsIt)
{
    auto controller = shownUnderTest();
    controller->testPress({ "a" }, [](std::vector<std::string>) { });
    EXPECT_EQ(controller->testDriving(), 1);
    controller->finishTestRun();
    EXPECT_TRUE(controller->isTesting()) << "keys are still being pressed";
    env.loop.advanceBy(2 * 60ms + 500ms);
    EXPECT_EQ(controller->testDriving(), 0);
    controller->finishTestRun();
    EXPECT_FALSE(controller->isTesting());
    EXPECT_FALSE(controller->window().isVisible());
}

TEST_F(TestRunTest, EscapeEndsARunThatIsNotPressingKeysAndThePageNeverSeesIt)
{
    auto controller = shownUnderTest();
    auto& keyboard = env.platform.keyboard;
    controller->testPress({ "a" }, [](std::vector<std::string>) { });
    keyboard.typeKey("escape");
    EXPECT_TRUE(controller->isTesting()) << "a driven run keeps its Escape for the app";
    env.loop.advanceBy(1s);
    keyboard.typeKey("escape");
    EXPECT_FALSE(controller->isTesting());
    EXPECT_FALSE(controller->window().isVisible());
}

TEST_F(TestRunTest, PressesGoToTheMainPageAndReportTheirProblems)
{
    auto controller = shownUnderTest();
    auto& page = fake(controller->webView());
    page.scriptResult = [](const std::string&) { return core::Result<std::string>(R"({"x":12,"y":34,"covered":"div#veil.a.b"})"); };
    std::optional<std::vector<std::string>> problems;
    controller->testPress({ "type:A", "home2", "click:#btn" }, [&](std::vector<std::string> log) { problems = std::move(log); });

    // The first key went at once; the rest follow 0.06 s apart.
    ASSERT_EQ(page.sentKeys.size(), 1u);
    EXPECT_EQ(page.sentKeys[0], (platform::SyntheticKey { true, 0, U'A', platform::Modifier::Shift }));
    EXPECT_TRUE(controller->personActedRecently()) << "the run's input counts as the person's";
    env.loop.advanceBy(60ms);
    EXPECT_EQ(page.sentKeys.size(), 2u);
    EXPECT_FALSE(page.sentKeys[1].down);
    EXPECT_TRUE(page.sentClicks.empty());
    env.loop.advanceBy(60ms);
    ASSERT_EQ(page.asyncCalls.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(page.asyncCalls[0].second), (nlohmann::json { { "sel", "#btn" } }))
        << "the selector is an argument, not script text";
    EXPECT_EQ(page.asyncCalls[0].first.find("#btn"), std::string::npos);
    using Click = platform::fake::FakeWebView::SentClick;
    EXPECT_EQ(page.sentClicks, (std::vector<Click> { { 12, 34, true }, { 12, 34, false } })) << "a covered element is still clicked";
    EXPECT_FALSE(problems) << "the click's pause is still running";

    env.loop.advanceBy(120ms);
    ASSERT_TRUE(problems);
    EXPECT_EQ(*problems, (std::vector<std::string> { "Unknown key: home2",
                             "The click on #btn landed on div#veil.a.b, which is on top of it" }));
    EXPECT_EQ(controller->testDriving(), 1);
    env.loop.advanceBy(500ms);
    EXPECT_EQ(controller->testDriving(), 0);
    env.loop.advanceBy(2s);
    EXPECT_FALSE(controller->personActedRecently());
}

TEST_F(TestRunTest, APressWithTheWindowClosedOnlySaysSo)
{
    auto controller = started();
    controller->armTest(std::nullopt);
    std::vector<std::string> problems;
    controller->testPress({ "a", "click:#btn" }, [&](std::vector<std::string> log) { problems = std::move(log); });
    EXPECT_EQ(problems, std::vector<std::string> { "The app's window is not open: call try first." });
    EXPECT_TRUE(fake(controller->webView()).sentKeys.empty());
    EXPECT_EQ(controller->testDriving(), 0);
}

TEST_F(TestRunTest, AControllerGoneMidRunAnswersWithTheLogSoFar)
{
    auto controller = shownUnderTest();
    std::optional<std::vector<std::string>> problems;
    controller->testPress({ "f13", "a", "b" }, [&](std::vector<std::string> log) { problems = std::move(log); });
    controller.reset();
    env.loop.advanceBy(60ms);
    ASSERT_TRUE(problems);
    EXPECT_EQ(*problems, std::vector<std::string> { "Unknown key: f13" });
}

TEST_F(TestRunTest, ScriptsRunInTheChosenPage)
{
    auto controller = shownUnderTest();
    auto surfaceWindow = env.platform.createWindow();
    auto surface = controller->makeWebView(*surfaceWindow, Controller::BecomesKey::No, Controller::Bridge::Yes,
        Controller::Throttling::Normal);
    controller->surfaceWebView = [&](const std::string& id) { return id == "notes-panel" ? surface.get() : nullptr; };
    for (auto* view : { &controller->webView(), &controller->previewWebView(), &controller->overlayWebView(), surface.get() })
        fake(*view).scriptResult = [](const std::string&) { return core::Result<std::string>(R"({"description":"undefined"})"); };

    struct Case {
        std::optional<std::string> target;
        host::ZelkWebView* view;
        std::string text;
        bool isError;
    };
    const Case cases[] = {
        { std::nullopt, &controller->webView(), "undefined", false },
        { "main", &controller->webView(), "undefined", false },
        { "preview", &controller->previewWebView(), "undefined", false },
        { "overlay", &controller->overlayWebView(), "undefined", false },
        { "notes-panel", surface.get(), "undefined", false },
        { "background", nullptr, "Error: this app has no background.js running", true },
        { "sidebar", nullptr, "Error: no surface sidebar open", true },
    };
    for (const auto& c : cases) {
        std::vector<host::ZelkWebView*> views = { &controller->webView(), &controller->previewWebView(), &controller->overlayWebView(), surface.get() };
        std::vector<size_t> before;
        for (auto* view : views)
            before.push_back(fake(*view).asyncCalls.size());
        std::optional<std::pair<std::string, bool>> answer;
        controller->testEval("document.title = 'x'", c.target, [&](std::string text, bool isError) { answer.emplace(text, isError); });
        auto label = c.target.value_or("(none)");
        ASSERT_TRUE(answer) << label;
        EXPECT_EQ(answer->first, c.text) << label;
        EXPECT_EQ(answer->second, c.isError) << label;
        for (size_t i = 0; i < views.size(); ++i)
            EXPECT_EQ(fake(*views[i]).asyncCalls.size() - before[i], views[i] == c.view ? 1u : 0u) << label << " view " << i;
    }
    EXPECT_NE(fake(controller->webView()).asyncCalls.back().first.find("document.title = 'x'"), std::string::npos);

    fake(controller->webView()).scriptResult = [](const std::string&) { return core::Result<std::string>(core::Error("TypeError: x is null")); };
    std::pair<std::string, bool> failed;
    controller->testEval("x.y", "main", [&](std::string text, bool isError) { failed = { text, isError }; });
    EXPECT_EQ(failed, (std::pair<std::string, bool> { "Error: TypeError: x is null", true }));
    EXPECT_GT(controller->testDriving(), 0) << "a script run counts as driving for a moment";
    env.loop.advanceBy(500ms);
    EXPECT_EQ(controller->testDriving(), 0);
}

TEST_F(TestRunTest, APretendedCopyIsHeardOnlyWithClipboardAccess)
{
    auto controller = shownUnderTest();
    controller->endTest();
    controller->testCopy("outside");
    EXPECT_FALSE(controller->testClipboard());
    EXPECT_EQ(app(*controller).hooks, (std::vector<std::string> { "start", "end" })) << "outside a run nothing happens";

    controller->armTest(std::nullopt);
    controller->testCopy("first");
    EXPECT_EQ(controller->testClipboard(), "first");
    EXPECT_EQ(controller->testLog(), std::vector<std::string> { "copied: not heard (Access › Clipboard is off)" });
    EXPECT_TRUE(events(controller->webView(), "copied").empty());

    host::ExperienceSettings("tried").setAppSetting("clipboard", "on");
    controller->testCopy("second");
    EXPECT_EQ(controller->testClipboard(), "second");
    EXPECT_EQ(controller->testLog().size(), 1u);
    auto copied = events(controller->webView(), "copied");
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0], (nlohmann::json { { "kind", "text" } }));
    EXPECT_EQ(app(*controller).hooks.back(), "copy second");

    // The clipboard app hears a copy through its own hook alone.
    auto clipboard = started("clipboard-2");
    clipboard->showApp({ 100, 100 });
    clipboard->armTest(std::nullopt);
    clipboard->testCopy("third");
    EXPECT_FALSE(clipboard->testClipboard());
    EXPECT_TRUE(clipboard->testLog().empty());
    EXPECT_EQ(app(*clipboard).hooks.back(), "copy third");
}

TEST_F(TestRunTest, APageCheckReloadsAndALaunchedOneShowsTheWindowBesideAndTakesAPicture)
{
    auto controller = started();
    controller->appendJSError("TypeError: boom");
    std::optional<host::CheckResult> checked;
    controller->checkPage(false, false, {}, [&](host::CheckResult result) { checked = std::move(result); });
    env.loop.runUntilIdle();
    EXPECT_FALSE(controller->window().isVisible());
    controller->setPageReady(true);
    controller->flushReadyWaiters();
    ASSERT_TRUE(checked) << "answered once the page is ready";
    EXPECT_TRUE(checked->loaded);
    EXPECT_FALSE(checked->screenshot);

    checked.reset();
    test::writeFile(folder("tried") / "app.json", R"({"width":400,"height":300})");
    fake(controller->webView()).snapshotPNG = "\x89PNG picture";
    controller->checkPage(true, true, { 100, 300, 800, 400 }, [&](host::CheckResult result) { checked = std::move(result); });
    env.loop.runUntilIdle();
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_TRUE(controller->window().isKey());
    auto frame = controller->window().frame();
    EXPECT_EQ(frame.x, 916);
    EXPECT_EQ(frame.y + frame.height, 700) << "top-aligned with the builder's window";
    controller->setPageReady(true);
    controller->flushReadyWaiters();
    env.loop.advanceBy(499ms);
    EXPECT_FALSE(checked);
    env.loop.advanceBy(1ms);
    ASSERT_TRUE(checked);
    ASSERT_TRUE(checked->screenshot);
    EXPECT_EQ(*checked->screenshot, folder("tried") / ".support" / "screenshot.png");
    EXPECT_EQ(test::readFile(*checked->screenshot), "\x89PNG picture");

    // A flow app shows no window even for a launched check.
    auto flow = started("flowed", Style::Flow);
    std::optional<host::CheckResult> flowChecked;
    flow->checkPage(true, true, { 100, 300, 800, 400 }, [&](host::CheckResult result) { flowChecked = std::move(result); });
    env.loop.runUntilIdle();
    flow->setPageReady(true);
    flow->flushReadyWaiters();
    ASSERT_TRUE(flowChecked);
    EXPECT_FALSE(flow->window().isVisible());
    EXPECT_FALSE(flowChecked->screenshot);

    // A check still waiting for the page is answered when the app is torn
    // down or its controller goes, never left waiting.
    const std::vector<std::string> replaced { "this app's window was replaced; try again" };
    controller->setPageReady(false);
    checked.reset();
    controller->checkPage(false, false, {}, [&](host::CheckResult result) { checked = std::move(result); });
    std::optional<host::CheckResult> flowWaiting;
    flow->setPageReady(false);
    flow->checkPage(true, true, {}, [&](host::CheckResult result) { flowWaiting = std::move(result); });
    env.loop.runUntilIdle();
    ASSERT_FALSE(checked);
    ASSERT_FALSE(flowWaiting);
    controller->tearDown();
    flow.reset();
    env.loop.runUntilIdle();
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->errors, replaced);
    ASSERT_TRUE(flowWaiting);
    EXPECT_EQ(flowWaiting->errors, replaced);

    checked.reset();
    controller->checkPage(true, true, {}, [&](host::CheckResult result) { checked = std::move(result); });
    ASSERT_TRUE(checked);
    EXPECT_FALSE(checked->loaded);
    EXPECT_EQ(checked->errors, replaced);
}

TEST_F(TestRunTest, ALaunchedCheckLeavesAPlacedWindowWhereItIsAndNamesItAfterTheApp)
{
    test::writeFile(folder("tried") / "app.json", R"({"name":"Tea Timer","width":400,"height":300})");
    auto controller = started();
    auto check = [&] {
        controller->checkPage(false, true, { 100, 300, 800, 400 }, [](host::CheckResult) { });
        env.loop.runUntilIdle();
    };

    // Its first check places it beside the builder's window, under the app's name.
    check();
    EXPECT_EQ(controller->window().frame().x, 916);
    EXPECT_EQ(fake(controller->window()).title, "Tea Timer");

    // Moved by the person, or closed and checked again, it stays where it was put.
    controller->window().setFrame({ 40, 50, 420, 320 });
    check();
    EXPECT_EQ(controller->window().frame(), (platform::Rect { 40, 50, 420, 320 }));
    controller->closeApp();
    check();
    EXPECT_EQ(controller->window().frame(), (platform::Rect { 40, 50, 420, 320 }));
    EXPECT_TRUE(controller->window().isVisible());

    // A widget checked for the first time goes where it was saved.
    host::ExperienceSettings("widget").setAppSetting("frame", "{{700, 500}, {200, 100}}");
    test::writeFile(folder("widget") / "index.html", "<!doctype html><p>app</p>");
    auto widget = std::make_unique<Controller>(folder("widget"), Style::Widget, kind, "widget");
    widget->startApp();
    env.loop.runUntilIdle();
    widget->checkPage(false, true, { 100, 300, 800, 400 }, [](host::CheckResult) { });
    env.loop.runUntilIdle();
    EXPECT_EQ(widget->window().frame(), (platform::Rect { 700, 500, 200, 100 }));

    // Shown by the person, the window carries the name the person gave it.
    host::ExperienceSettings("tried").setAppSetting(host::ExperienceSettings::kName, "Kettle");
    controller->showApp({ 100, 100 });
    env.loop.runUntilIdle();
    EXPECT_EQ(fake(controller->window()).title, "Kettle");
}

} // namespace

namespace {

using Report = std::pair<nlohmann::json, bool>;

// The design probe and blank-icon scripts of a page answer these.
void answerProbes(host::ZelkWebView& view, const std::string& warning)
{
    fake(view).scriptResult = [warning](const std::string& script) -> core::Result<std::string> {
        if (script == host::designProbeScript())
            return nlohmann::json { { "warnings", { warning } }, { "svgs", nlohmann::json::array() } }.dump();
        return std::string("[]");
    };
}

std::vector<std::string> textsOf(const nlohmann::json& content)
{
    std::vector<std::string> texts;
    for (const auto& item : content)
        texts.push_back(item["type"] == "text" ? item["text"].get<std::string>() : "image " + item["data"].get<std::string>());
    return texts;
}

} // namespace

TEST_F(TestRunTest, AReportListsEachPageErrorOnceAndTheLogSinceTheLastReport)
{
    auto controller = shownUnderTest();
    answerProbes(controller->webView(), "w (div)");
    fake(controller->webView()).snapshotPNG = "main";
    controller->appendJSError("TypeError: a");
    controller->appendTestLog("notify: Hi");

    std::optional<Report> first;
    controller->probePage(true, { "caller" }, [&](nlohmann::json content, bool isError) { first = Report { content, isError }; });
    env.loop.runUntilIdle();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->second);
    ASSERT_EQ(first->first.size(), 3u);
    EXPECT_EQ(textsOf(first->first)[1], "Main window:");
    EXPECT_EQ(first->first[2], (nlohmann::json { { "type", "image" }, { "data", "bWFpbg==" }, { "mimeType", "image/png" } }));
    auto summary = nlohmann::json::parse(first->first[0]["text"].get<std::string>());
    EXPECT_EQ(summary.size(), 9u);
    EXPECT_EQ(summary["errors"], (nlohmann::json { "caller", "TypeError: a" }));
    EXPECT_EQ(summary["actions"], nlohmann::json { "notify: Hi" });
    EXPECT_EQ(summary["design"], nlohmann::json { "w (div)" });
    EXPECT_EQ(summary["windowOpen"], true);
    EXPECT_EQ(summary["screen"]["height"], 875);
    EXPECT_TRUE(controller->testLog().empty());

    // Nothing new: no errors, no actions; a failed picture leaves out its caption.
    fake(controller->webView()).snapshotPNG.clear();
    std::optional<Report> second;
    controller->probePage(true, {}, [&](nlohmann::json content, bool isError) { second = Report { content, isError }; });
    env.loop.runUntilIdle();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->second);
    ASSERT_EQ(second->first.size(), 1u);
    summary = nlohmann::json::parse(second->first[0]["text"].get<std::string>());
    EXPECT_EQ(summary["errors"], nlohmann::json::array());
    EXPECT_EQ(summary["actions"], nlohmann::json::array());

    // A page whose scripts cannot run gives no findings, and a page not loaded is an error.
    fake(controller->webView()).scriptResult = [](const std::string&) -> core::Result<std::string> { return core::Error("gone"); };
    std::optional<Report> third;
    controller->probePage(false, {}, [&](nlohmann::json content, bool isError) { third = Report { content, isError }; });
    env.loop.runUntilIdle();
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->second);
    EXPECT_EQ(nlohmann::json::parse(third->first[0]["text"].get<std::string>())["design"], nlohmann::json { "ok" });
}

TEST_F(TestRunTest, AReportWithThePreviewAndTheOverlayShowsAllThreeWindowsInOrder)
{
    test::writeFile(folder("tried") / "overlay.html", "<!doctype html><p>over</p>");
    auto controller = shownUnderTest();
    ASSERT_TRUE(controller->hasOverlay());
    answerProbes(controller->webView(), "main (p)");
    answerProbes(controller->previewWebView(), "pre (p)");
    fake(controller->webView()).snapshotPNG = "main";
    fake(controller->previewWebView()).snapshotPNG = "preview";
    fake(controller->overlayWebView()).snapshotPNG = "overlay";
    controller->previewPanel().window().show();
    controller->overlayPanel().window().setFrame({ 0, 0, 1000, 800 });
    env.platform.app.pointer = { 990, 10 };

    std::optional<Report> report;
    controller->probePage(true, {}, [&](nlohmann::json content, bool isError) { report = Report { content, isError }; });
    env.loop.runUntilIdle();
    ASSERT_TRUE(report);
    auto texts = textsOf(report->first);
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 1, texts.end()), (std::vector<std::string> { "Main window:",
        "image bWFpbg==", "Preview window:", "image cHJldmlldw==",
        "Overlay (400\u00D7300 around the cursor, transparent areas show as empty):", "image b3ZlcmxheQ==" }));
    EXPECT_EQ(fake(controller->overlayWebView()).snapshotAreas, (std::vector<platform::Rect> { { 600, 500, 400, 300 } }));
    auto summary = nlohmann::json::parse(texts[0]);
    EXPECT_EQ(summary["design"], (nlohmann::json { "main (p)", "[preview] pre (p)" }));
    EXPECT_EQ(summary["overlay"], "overlay.html loaded");
    EXPECT_EQ(summary["previewOpen"], true);
    EXPECT_TRUE(summary["screen"].contains("preview"));
}

TEST_F(TestRunTest, TheWorkOverlayCoversThePagesSurfaceWhileTheBuilderWorks)
{
    auto controller = started();
    controller->showApp({ 100, 100 });
    env.loop.runUntilIdle();
    fake(controller->webView()).scriptResult = [](const std::string& script) -> core::Result<std::string> {
        if (script == host::surfaceFinderScript())
            return std::string(R"({"x":20,"y":40,"width":300,"height":200,"radius":12})");
        return std::string("null");
    };
    auto& window = controller->window();
    controller->updateWorkOverlay();
    EXPECT_FALSE(window.workOverlay()) << "no step, no overlay";

    controller->setWorkLabel("Adding a list");
    controller->updateWorkOverlay();
    ASSERT_TRUE(window.workOverlay());
    const std::string text = "Claude is still working on this app  \u00B7  Adding a list";
    auto expected = host::placeWorkOverlay(std::string(R"({"x":20,"y":40,"width":300,"height":200,"radius":12})"),
        window.frame().width, window.frame().height, 0, window.workTextWidth(text));
    EXPECT_EQ(*window.workOverlay(), (platform::Window::WorkOverlay { expected.dim, expected.radius, expected.pill, text }));
    EXPECT_EQ(expected.dim, (platform::Rect { 20, 40, 300, 200 }));

    // The pill opens the main window.
    int opened = 0;
    host::HostServices::shared().showMainWindow = [&] { ++opened; };
    ASSERT_TRUE(window.onWorkOverlayClick);
    window.onWorkOverlayClick();
    EXPECT_EQ(opened, 1);
    host::HostServices::shared().showMainWindow = nullptr;

    // Closing hides it; showing the window again brings it back while the step is set.
    controller->closeApp();
    EXPECT_FALSE(window.workOverlay());
    controller->showApp({ 100, 100 });
    env.loop.runUntilIdle();
    EXPECT_TRUE(window.workOverlay());
    controller->armTest(std::nullopt);
    controller->updateWorkOverlay();
    EXPECT_EQ(window.workOverlay()->text, "Claude is testing a change  \u00B7  Adding a list");

    controller->setWorkLabel(std::nullopt);
    controller->updateWorkOverlay();
    EXPECT_FALSE(window.workOverlay());
}
