#include "host/HostTestSupport.h"

#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperiencePanel.h"
#include "host/LifecycleRecorder.h"
#include "host/ZelkWebView.h"
#include "platform/fake/FakePlatform.h"
#include "registry/ActivityJournal.h"
#include "registry/Projects.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using Style = Controller::Style;
using platform::Rect;
using platform::fake::FakeWebView;
using platform::fake::FakeWindow;

using test::fake;

// The page events a view was sent, by name, in order.
std::vector<std::string> events(host::ZelkWebView& view)
{
    std::vector<std::string> names;
    for (const auto& script : fake(view).evaluatedScripts) {
        auto start = script.find("\"zelk:");
        if (start == std::string::npos)
            continue;
        start += 6;
        names.push_back(script.substr(start, script.find('"', start) - start));
    }
    return names;
}

struct WindowLifecycleTest : testing::Test {
    WindowLifecycleTest()
    {
        folder = env.home.path() / "apps" / "sample";
        test::writeFile(folder / "index.html", "<!doctype html><p>app</p>");
        env.notifications.addObserver(core::Identity::shared().notificationName(core::kAppOnOffChanged), nullptr,
            core::Delivery::PostingThread, [this](const core::Notification&) { calls.push_back("on/off posted"); });
    }

    void manifest(const nlohmann::json& object) { test::writeFile(folder / "app.json", object.dump()); }

    std::unique_ptr<Controller> make(Style style)
    {
        return std::make_unique<Controller>(folder, style, kind, "sample");
    }

    // Started and its page ready.
    std::unique_ptr<Controller> ready(Style style)
    {
        auto controller = make(style);
        controller->startApp();
        env.loop.runUntilIdle();
        makeReady(*controller);
        calls.clear();
        return controller;
    }

    void makeReady(Controller& controller)
    {
        controller.setPageReady(true);
        controller.flushReadyWaiters();
    }

    std::vector<std::string> activity(Controller& controller)
    {
        std::vector<std::string> texts;
        for (const auto& entry : registry::ActivityJournal::shared().readActivity(controller, 10))
            texts.push_back(entry.value("text", ""));
        return texts;
    }

    test::TestEnvironment env;
    test::LogCapture log;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::filesystem::path folder;
    // What the subsystems beside the app heard, with the on/off notification, in order.
    test::LifecycleRecorder heard;
    std::vector<std::string>& calls = heard.events;
};

TEST_F(WindowLifecycleTest, EachStyleGetsItsKindOfWindow)
{
    auto window = make(Style::Window);
    auto& main = fake(window->window());
    EXPECT_TRUE(main.titled);
    EXPECT_EQ(main.minimumSize, std::make_pair(420.0, 320.0));
    EXPECT_EQ(main.level, platform::WindowLevel::Normal);
    EXPECT_FALSE(main.skipsTaskbar);

    for (auto style : { Style::Popup, Style::Widget, Style::Flow }) {
        auto panel = make(style);
        auto& shown = fake(panel->window());
        EXPECT_FALSE(shown.titled);
        EXPECT_EQ(shown.level, platform::WindowLevel::Floating);
        EXPECT_TRUE(shown.onAllWorkspaces);
        EXPECT_TRUE(shown.skipsTaskbar);
        EXPECT_EQ(shown.focus, platform::WindowFocus::OnShow);
    }

    auto& preview = fake(window->previewPanel().window());
    EXPECT_FALSE(preview.titled);
    EXPECT_EQ(preview.focus, platform::WindowFocus::OnClick);
    auto& overlay = fake(window->overlayPanel().window());
    EXPECT_TRUE(overlay.ignoresMouseEvents);
    EXPECT_EQ(overlay.focus, platform::WindowFocus::Never);
    EXPECT_EQ(overlay.level, platform::WindowLevel::Floating);
    EXPECT_TRUE(overlay.onAllWorkspaces);
}

TEST_F(WindowLifecycleTest, StartingPreparesLoadsAndStartsWhatRunsBesideThePage)
{
    std::filesystem::remove(folder / "index.html");
    auto controller = make(Style::Window);
    controller->startApp();
    env.loop.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(folder / "index.html")) << "the folder was prepared";
    EXPECT_EQ(fake(controller->webView()).loadedPage, "index.html");
    EXPECT_FALSE(controller->window().isVisible());
    EXPECT_EQ(calls, (std::vector<std::string> { "pages will load sample", "started sample" }));
}

TEST_F(WindowLifecycleTest, AWidgetThatIsOnShowsOnceItsPageIsReady)
{
    env.platform.app.pointer = { 300, 300 };
    manifest({ { "width", 200 }, { "height", 100 }, { "position", "center" } });
    auto widget = make(Style::Widget);
    widget->startApp();
    env.loop.runUntilIdle();
    EXPECT_FALSE(widget->window().isVisible());
    makeReady(*widget);
    EXPECT_TRUE(widget->window().isVisible());
    EXPECT_EQ(widget->window().frame(), (Rect { 620, 387.5, 200, 100 }));

    // Off: not shown at start.
    host::ExperienceSettings("sample").setAppSetting("on", "off");
    auto off = make(Style::Widget);
    off->startApp();
    env.loop.runUntilIdle();
    makeReady(*off);
    EXPECT_FALSE(off->window().isVisible());
}

TEST_F(WindowLifecycleTest, AWindowIsPlacedAtItsFirstShowOnlyAPopupAtEveryShow)
{
    manifest({ { "width", 300 }, { "height", 200 }, { "position", "center" } });
    auto window = ready(Style::Window);
    window->showApp({ 10, 10 });
    EXPECT_EQ(window->window().frame(), (Rect { 570, 337.5, 300, 200 }));
    EXPECT_EQ(fake(window->window()).cornerRadius, 0);
    EXPECT_TRUE(window->hasBeenShown());
    window->window().setFrame({ 40, 50, 500, 400 });
    window->closeApp();
    window->showApp({ 900, 10 });
    EXPECT_EQ(window->window().frame(), (Rect { 40, 50, 500, 400 }));

    manifest({ { "width", 300 }, { "height", 200 }, { "cornerRadius", 16 } });
    auto popup = ready(Style::Popup);
    popup->showApp({ 100, 100 });
    EXPECT_EQ(popup->window().frame(), (Rect { 100, 100, 300, 200 }));
    EXPECT_EQ(fake(popup->window()).cornerRadius, 16);
    popup->closeApp();
    popup->showApp({ 1300, 700 });
    EXPECT_EQ(popup->window().frame(), (Rect { 1140, 675, 300, 200 }));
    EXPECT_EQ(popup->previewSide(), host::PreviewSide::Left);
}

TEST_F(WindowLifecycleTest, AReadyPageHearsOpenBeforeItsWindowComesBack)
{
    auto controller = ready(Style::Popup);
    auto& page = fake(controller->webView());
    std::vector<bool> visibleAtOpen;
    page.scriptResult = [&](const std::string& script) -> core::Result<std::string> {
        if (script.find("\"zelk:open\"") != std::string::npos)
            visibleAtOpen.push_back(controller->window().isVisible());
        return std::string("null");
    };
    int loads = page.loadCount;
    controller->showApp({ 100, 100 });
    EXPECT_EQ(visibleAtOpen, std::vector<bool> { false });
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_EQ(page.loadCount, loads) << "the same page was reused";

    // The close button hides the window, tells the page and reuses both next time.
    auto* window = &controller->window();
    fake(*window).closeByPerson();
    EXPECT_FALSE(window->isVisible());
    controller->showApp({ 100, 100 });
    EXPECT_EQ(&controller->window(), window);
    EXPECT_EQ(page.loadCount, loads);
    EXPECT_EQ(events(controller->webView()), (std::vector<std::string> { "open", "close", "open" }));
}

TEST_F(WindowLifecycleTest, FilesChangedWhileHiddenReloadAndShowAtOnceWithoutOpen)
{
    auto controller = ready(Style::Window);
    auto& page = fake(controller->webView());
    int loads = page.loadCount;
    test::writeFile(folder / "app.js", "console.log(1)");
    controller->showApp({ 100, 100 });
    EXPECT_TRUE(controller->window().isVisible());
    env.loop.runUntilIdle();
    EXPECT_EQ(page.loadCount, loads + 1);
    EXPECT_TRUE(events(controller->webView()).empty());

    // A page that never became ready is shown at once as well.
    controller->closeApp();
    controller->setPageReady(false);
    page.evaluatedScripts.clear();
    controller->showApp({ 100, 100 });
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_TRUE(events(controller->webView()).empty());
}

TEST_F(WindowLifecycleTest, ShowingAnAppThatIsOffSwitchesItOnQuietly)
{
    host::ExperienceSettings("sample").setAppSetting("on", "off");
    auto controller = ready(Style::Window);
    controller->showApp({ 100, 100 });
    EXPECT_TRUE(host::ExperienceSettings("sample").isAppOn());
    EXPECT_FALSE(host::ExperienceSettings("sample").appSetting("on"));
    EXPECT_EQ(calls, (std::vector<std::string> { "will show sample", "turned on sample", "on/off posted" }));
    EXPECT_TRUE(activity(*controller).empty());

    // A flow app is switched on and shows nothing.
    host::ExperienceSettings("sample").setAppSetting("on", "off");
    auto flow = ready(Style::Flow);
    flow->showApp({ 100, 100 });
    EXPECT_TRUE(host::ExperienceSettings("sample").isAppOn());
    EXPECT_FALSE(flow->window().isVisible());
    EXPECT_FALSE(flow->hasBeenShown());
    EXPECT_TRUE(events(flow->webView()).empty());
}

TEST_F(WindowLifecycleTest, SwitchingOffClosesEverythingAndWritesALineOnlyOnAChange)
{
    auto controller = ready(Style::Window);
    controller->showApp({ 100, 100 });
    calls.clear();
    controller->applyAppOnOff(false);
    EXPECT_FALSE(controller->window().isVisible());
    EXPECT_EQ(calls, (std::vector<std::string> { "closed sample", "turned off sample" }));
    EXPECT_EQ(activity(*controller), std::vector<std::string> { "Turned off: nothing of it runs" });

    // Already off: no second line, but everything is closed again.
    controller->showApp({ 100, 100 });
    host::ExperienceSettings("sample").setAppSetting("on", "off");
    calls.clear();
    controller->applyAppOnOff(false);
    EXPECT_FALSE(controller->window().isVisible());
    EXPECT_EQ(calls, (std::vector<std::string> { "closed sample", "turned off sample" }));
    EXPECT_EQ(activity(*controller).size(), 1u);

    calls.clear();
    controller->applyAppOnOff(true);
    EXPECT_TRUE(host::ExperienceSettings("sample").isAppOn());
    EXPECT_FALSE(controller->window().isVisible()) << "only a widget shows when switched on";
    EXPECT_EQ(calls, std::vector<std::string> { "turned on sample" });
    EXPECT_EQ(activity(*controller).front(), "Turned on");
}

TEST_F(WindowLifecycleTest, ClosingTheLastOrdinaryWindowDropsTheTaskbarEntryOnTheNextTurn)
{
    auto controller = ready(Style::Window);
    controller->showApp({ 100, 100 });
    env.platform.app.setActivationPolicy(platform::ActivationPolicy::Regular);
    controller->closeApp();
    EXPECT_EQ(env.platform.app.activationPolicy(), platform::ActivationPolicy::Regular);
    env.loop.runUntilIdle();
    EXPECT_EQ(env.platform.app.activationPolicy(), platform::ActivationPolicy::Accessory);
    EXPECT_EQ(events(controller->webView()).back(), "close");
}

TEST_F(WindowLifecycleTest, AfterTearDownNothingShowsLoadsOrAnswers)
{
    auto controller = make(Style::Popup);
    controller->startApp();
    env.loop.runUntilIdle();
    calls.clear();
    controller->tearDown();
    EXPECT_TRUE(controller->isTornDown());
    EXPECT_EQ(calls, (std::vector<std::string> { "closed sample", "will tear down sample", "torn down sample" }));
    EXPECT_EQ(fake(controller->webView()).loadedHTML, std::optional<std::string>("")) << "an empty page";
    for (auto* view : { &controller->previewWebView(), &controller->overlayWebView() })
        EXPECT_EQ(fake(*view).loadCount, 0) << "a view that never had a page loads nothing";
    for (auto* view : { &controller->webView(), &controller->previewWebView(), &controller->overlayWebView() }) {
        EXPECT_GE(fake(*view).stopCount, 1);
        EXPECT_FALSE(fake(*view).hasHandler("zelk"));
        EXPECT_TRUE(fake(*view).userScripts.empty());
    }

    // The ready check that was pending loads no default page; showing does nothing.
    int loads = fake(controller->webView()).loadCount;
    env.loop.advanceBy(5s);
    controller->showApp({ 100, 100 });
    controller->applyAppOnOff(true);
    env.loop.runUntilIdle();
    EXPECT_EQ(fake(controller->webView()).loadCount, loads);
    EXPECT_FALSE(controller->window().isVisible());
    EXPECT_FALSE(controller->hasBeenShown());
}

TEST_F(WindowLifecycleTest, AWidgetRemembersItsPlaceWhileItLiesOnAScreen)
{
    // A widget that is on shows as it starts, at the pointer.
    env.platform.app.pointer = { 100, 100 };
    manifest({ { "width", 200 }, { "height", 100 }, { "level", "desktop" } });
    {
        auto widget = ready(Style::Widget);
        widget->showApp({ 100, 100 });
        EXPECT_EQ(fake(widget->window()).level, platform::WindowLevel::Desktop);
        fake(widget->window()).moveByPerson({ 700, 500, 200, 100 });
        EXPECT_EQ(host::ExperienceSettings("sample").appSetting("frame"), std::optional<std::string>("{{700, 500}, {200, 100}}"));
    }
    // The next run shows it where it was moved to.
    auto again = ready(Style::Widget);
    again->showApp({ 100, 100 });
    EXPECT_EQ(again->window().frame(), (Rect { 700, 500, 200, 100 }));

    // A place on a screen that is gone is placed afresh; another level floats.
    host::ExperienceSettings("sample").setAppSetting("frame", "{{5000, 500}, {200, 100}}");
    manifest({ { "width", 200 }, { "height", 100 }, { "level", "top" } });
    auto moved = ready(Style::Widget);
    moved->showApp({ 100, 100 });
    EXPECT_EQ(moved->window().frame(), (Rect { 100, 100, 200, 100 }));
    EXPECT_EQ(fake(moved->window()).level, platform::WindowLevel::Floating);

    // Only a widget keeps a frame.
    auto popup = ready(Style::Popup);
    host::ExperienceSettings("sample").setAppSetting("frame", "{{10, 10}, {200, 100}}");
    EXPECT_FALSE(popup->savedWidgetFrame());
}

TEST_F(WindowLifecycleTest, ThePreviousAppIsTheOneInFrontUnlessItIsThisWindow)
{
    auto controller = ready(Style::Popup);
    auto& application = env.platform.app;
    EXPECT_FALSE(controller->rememberPreviousApp()) << "nothing in front";

    application.otherFrontmost = platform::RunningApplication { 4242, false };
    EXPECT_TRUE(controller->rememberPreviousApp());
    EXPECT_EQ(controller->previousApp(), application.otherFrontmost);
    EXPECT_EQ(controller->previousWindow(), nullptr);

    // Shown from another window of the program: that window is kept.
    auto other = env.platform.createWindow();
    other->show();
    controller->showApp({ 100, 100 });
    EXPECT_EQ(controller->previousWindow(), other.get());
    EXPECT_TRUE(controller->previousApp()->isThisProgram);
    EXPECT_FALSE(controller->rememberPreviousApp()) << "its own window is key now";
    controller->closeApp();
    EXPECT_FALSE(controller->previousApp());
    other.reset();
    EXPECT_EQ(controller->previousWindow(), nullptr);
}

TEST_F(WindowLifecycleTest, TheFolderNameInsideTheProject)
{
    auto alone = make(Style::Window);
    EXPECT_EQ(alone->appFolderName(), "");

    auto project = registry::newProject();
    registry::addAppToProject("sample", "piece", project, registry::FolderNaming::KeepName);
    Controller piece(registry::projectFolderURL(project) / "piece", Style::Window, kind, "sample");
    EXPECT_EQ(piece.appFolderName(), "piece");
    Controller whole(registry::projectFolderURL(project) / "", Style::Window, kind, "sample");
    EXPECT_EQ(whole.appFolderName(), "");
}

TEST_F(WindowLifecycleTest, TheOverlayCoversTheScreenUnderThePointer)
{
    env.platform.screenList.push_back({ { 1440, 0, 1000, 800 }, { 1440, 0, 1000, 760 } });
    auto controller = ready(Style::Popup);
    env.platform.app.pointer = { 2000, 100 };
    controller->moveOverlayToMouseScreen();
    EXPECT_EQ(controller->overlayPanel().window().frame(), (Rect { 1440, 0, 1000, 800 }));
    int changes = fake(controller->overlayPanel().window()).frameChanges;
    controller->moveOverlayToMouseScreen();
    EXPECT_EQ(fake(controller->overlayPanel().window()).frameChanges, changes) << "unchanged when already there";
    env.platform.app.pointer = { -50, 100 };
    controller->moveOverlayToMouseScreen();
    EXPECT_EQ(controller->overlayPanel().window().frame(), (Rect { 0, 0, 1440, 900 }));

    EXPECT_TRUE(controller->ownWindowNumbers().empty()) << "nothing was on screen yet";
    controller->showApp({ 100, 100 });
    EXPECT_EQ(controller->ownWindowNumbers(), std::vector<std::uint64_t> { controller->window().windowNumber() });
}

TEST_F(WindowLifecycleTest, HidingThePreviewGivesTheKeyboardBackToTheWindow)
{
    test::writeFile(folder / "preview.html", "<p>preview</p>");
    auto controller = ready(Style::Popup);
    controller->showApp({ 100, 100 });
    auto& preview = fake(controller->previewPanel().window());
    controller->previewPanel().orderFront();
    preview.becomeKey();
    EXPECT_FALSE(controller->window().isKey());
    controller->hidePreview();
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(controller->window().isKey());
    EXPECT_EQ(events(controller->previewWebView()), std::vector<std::string> { "hide" });
}

} // namespace
