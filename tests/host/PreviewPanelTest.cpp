#include "host/HostTestSupport.h"

#include "host/HTMLExperiencePanel.h"
#include "host/ZelkWebView.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using Style = Controller::Style;
using platform::Rect;
using platform::fake::FakeEventMonitors;
using platform::fake::FakeWindow;

using test::fake;

// An app with two items, 7 and 8, that records what its preview asks of it.
class ItemsApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;

    void previewPayload(std::int64_t itemId, PreviewPayloadDone done) const override
    {
        if (itemId != 7 && itemId != 8)
            return done(std::nullopt);
        done(nlohmann::json { { "kind", "text" }, { "text", "item " + std::to_string(itemId) }, { "id", itemId } });
    }
    void performAction(const std::string& name, std::int64_t itemId, const nlohmann::json& arguments) override
    {
        performed.push_back(name + " " + std::to_string(itemId) + " " + arguments.dump());
    }
    std::vector<std::string> performed;
};

// The page events a view was sent, with their detail, in order.
std::vector<std::string> events(host::ZelkWebView& view)
{
    std::vector<std::string> found;
    for (const auto& script : fake(view).evaluatedScripts) {
        auto start = script.find("\"zelk:");
        if (start != std::string::npos)
            found.push_back(script.substr(start + 6, script.find('"', start + 6) - start - 6));
    }
    return found;
}

struct PreviewPanelTest : testing::Test {
    PreviewPanelTest()
    {
        test::writeFile(folder / "index.html", "<p>app</p>");
        test::writeFile(folder / "preview.html", "<p>preview</p>");
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<ItemsApp>(controller, id); };
    }

    // A started app shown at (100, 300), 300 x 400, with the preview on `side`.
    std::unique_ptr<Controller> shown(Style style, host::PreviewSide side = host::PreviewSide::Right)
    {
        auto controller = std::make_unique<Controller>(folder, style, kind, "items");
        controller->startApp();
        env.loop.runUntilIdle();
        controller->setPageReady(true);
        controller->flushReadyWaiters();
        controller->showApp({ 100, 100 });
        controller->window().setFrame({ 100, 300, 300, 400 });
        controller->setPreviewSide(side);
        return controller;
    }

    void previewReady(Controller& controller)
    {
        controller.setPreviewReady(true);
        controller.flushPreviewWaiters();
    }

    ItemsApp& app(Controller& controller) { return static_cast<ItemsApp&>(controller.app()); }
    FakeEventMonitors& mouse() { return env.platform.keyboard; }

    test::TestEnvironment env;
    std::filesystem::path folder = env.home.path() / "apps" / "items";
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    // A cell whose middle is 200 points above the window's bottom.
    const Rect cell { 0, 180, 300, 40 };
};

TEST_F(PreviewPanelTest, TheMeasuredPreviewStandsBesideTheCellWithoutTakingTheKeyboard)
{
    auto controller = shown(Style::Popup);
    previewReady(*controller);
    auto& page = fake(controller->previewWebView());
    page.scriptResult = [](const std::string&) -> core::Result<std::string> { return std::string("[260, 226]"); };

    controller->showPreview(7, cell);
    EXPECT_EQ(events(controller->previewWebView()), std::vector<std::string> { "show" });
    EXPECT_NE(page.evaluatedScripts.back().find("\"item 7\""), std::string::npos);
    env.loop.advanceBy(199ms);
    EXPECT_TRUE(page.asyncCalls.empty()) << "measured before the page had 0.2 s";
    env.loop.advanceBy(1ms);
    ASSERT_EQ(page.asyncCalls.size(), 1u);
    EXPECT_NE(page.asyncCalls[0].first.find("getElementById('frame')"), std::string::npos);

    auto& panel = controller->previewPanel().window();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(panel.isKey());
    EXPECT_TRUE(controller->window().isKey());
    EXPECT_EQ(panel.frame(), (Rect { 404, 300 + 200 - 113, 260, 226 }));
    EXPECT_EQ(controller->previewItemId(), 7);
}

TEST_F(PreviewPanelTest, OnlyTheNewestRequestIsMeasuredAndAPageThatLaidItselfOutIsNot)
{
    auto controller = shown(Style::Window);
    previewReady(*controller);
    auto& page = fake(controller->previewWebView());
    page.scriptResult = [](const std::string&) -> core::Result<std::string> { return std::string("[300, 100]"); };

    controller->showPreview(7, cell);
    env.loop.advanceBy(100ms);
    controller->showPreview(8, cell);
    env.loop.advanceBy(1s);
    EXPECT_EQ(page.asyncCalls.size(), 1u) << "the older request was measured";
    EXPECT_EQ(controller->previewItemId(), 8);

    // The page lays itself out before its measurement.
    controller->hidePreview();
    controller->showPreview(7, cell);
    controller->placePreview(260, 300, 226);
    env.loop.advanceBy(1s);
    EXPECT_EQ(page.asyncCalls.size(), 1u);
    EXPECT_EQ(controller->previewPanel().window().frame(), (Rect { 404, 387 - 74, 260, 300 }));
}

TEST_F(PreviewPanelTest, WhatIsNotShownOrNotMeasurableLeavesThePanelOut)
{
    auto controller = shown(Style::Window);
    auto& page = fake(controller->previewWebView());
    auto& panel = controller->previewPanel().window();

    // An item without a preview, and any request while the window is hidden.
    previewReady(*controller);
    controller->showPreview(99, cell);
    controller->window().hide();
    controller->showPreview(7, cell);
    controller->window().show();
    EXPECT_TRUE(events(controller->previewWebView()).empty());
    EXPECT_FALSE(controller->preview().request());

    for (const char* answer : { "[260]", "[\"260\", 226]", "{\"width\": 260}", "[260, 226, 1]" }) {
        page.scriptResult = [answer](const std::string&) -> core::Result<std::string> { return std::string(answer); };
        controller->showPreview(7, cell);
        env.loop.advanceBy(1s);
        EXPECT_FALSE(panel.isVisible()) << answer;
    }
    page.scriptResult = [](const std::string&) -> core::Result<std::string> { return core::Error("the page is gone"); };
    controller->showPreview(7, cell);
    env.loop.advanceBy(1s);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(controller->previewItemId());

    // Without a preview page nothing is asked.
    std::filesystem::remove(folder / "preview.html");
    auto before = page.evaluatedScripts.size();
    controller->showPreview(7, cell);
    EXPECT_EQ(page.evaluatedScripts.size(), before);
}

TEST_F(PreviewPanelTest, APreviewPageThatIsNotReadyGetsTheItemOnceItIs)
{
    auto controller = shown(Style::Window);
    controller->showPreview(7, cell);
    env.loop.advanceBy(1s);
    EXPECT_TRUE(events(controller->previewWebView()).empty());
    previewReady(*controller);
    EXPECT_EQ(events(controller->previewWebView()), std::vector<std::string> { "show" });
}

TEST_F(PreviewPanelTest, PreviewActionsGoToTheAppObjectWithTheItem)
{
    auto controller = shown(Style::Window);
    previewReady(*controller);
    controller->runPreviewAction("copy", { { "name", "copy" } });
    EXPECT_TRUE(app(*controller).performed.empty()) << "no item";

    controller->showPreview(7, cell);
    controller->runPreviewAction("copy", { { "name", "copy" } });
    controller->placePreview(260, 226, 226);
    controller->showPreview(8, cell);
    controller->runPreviewAction("pin", { { "name", "pin" } });
    EXPECT_EQ(app(*controller).performed,
        (std::vector<std::string> { R"(copy 7 {"name":"copy"})", R"(pin 7 {"name":"pin"})" }))
        << "the item on show wins over a newer request";

    // "blur" takes the keyboard back only from a preview that has it or is under the pointer.
    auto& panel = fake(controller->previewPanel().window());
    auto& window = fake(controller->window());
    window.resignKey();
    env.platform.app.pointer = { 10, 10 };
    controller->runPreviewAction("blur", {});
    EXPECT_FALSE(window.isKey());
    env.platform.app.pointer = { 410, 400 };
    controller->runPreviewAction("blur", {});
    EXPECT_TRUE(window.isKey());
    panel.becomeKey();
    env.platform.app.pointer = { 10, 10 };
    controller->runPreviewAction("blur", {});
    EXPECT_TRUE(window.isKey());
    EXPECT_EQ(app(*controller).performed.size(), 2u);
}

TEST_F(PreviewPanelTest, APopupClosesOnClicksOutsideItAndItsPreview)
{
    auto controller = shown(Style::Popup);
    previewReady(*controller);
    controller->showPreview(7, cell);
    controller->placePreview(260, 226, 226);
    auto& window = controller->window();
    auto& panel = controller->previewPanel().window();

    // Inside the popup or its preview: it stays.
    mouse().pressMouse(FakeEventMonitors::Button::Left, window.windowNumber());
    mouse().pressMouse(FakeEventMonitors::Button::Right, panel.windowNumber());
    env.platform.app.pointer = { 410, 400 };
    mouse().pressMouseElsewhere(FakeEventMonitors::Button::Left);
    // The desktop may report a press in the popup itself as a global one.
    env.platform.app.pointer = { 200, 500 };
    mouse().pressMouseElsewhere(FakeEventMonitors::Button::Left);
    EXPECT_TRUE(window.isVisible());

    // Another window of the program, with the pointer outside both.
    auto other = env.platform.createWindow();
    other->setFrame({ 900, 100, 200, 200 });
    other->show();
    env.platform.app.pointer = { 950, 150 };
    mouse().pressMouse(FakeEventMonitors::Button::Left, other->windowNumber());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(panel.isVisible());

    // Shown again: a right click in another program closes it too, once.
    auto monitorsWhileClosed = mouse().monitorCount();
    controller->showApp({ 100, 100 });
    controller->showApp({ 100, 100 });
    EXPECT_EQ(mouse().monitorCount(), monitorsWhileClosed + 2);
    mouse().pressMouseElsewhere(FakeEventMonitors::Button::Right);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(mouse().monitorCount(), monitorsWhileClosed);

    // While a builder test presses keys, clicks leave it open; once it stops,
    // a click outside ends the test run and closes the popup.
    controller->showApp({ 100, 100 });
    controller->armTest(std::nullopt);
    controller->testPress({ "a" }, [](std::vector<std::string>) { });
    mouse().pressMouseElsewhere(FakeEventMonitors::Button::Left);
    mouse().pressMouse(FakeEventMonitors::Button::Left, other->windowNumber());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(controller->isTesting());
    env.loop.advanceBy(1s);
    mouse().pressMouse(FakeEventMonitors::Button::Left, other->windowNumber());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(controller->isTesting());
}

TEST_F(PreviewPanelTest, OtherStylesIgnoreOutsideClicks)
{
    for (auto style : { Style::Window, Style::Widget }) {
        auto controller = shown(style);
        auto monitors = mouse().monitorCount();
        mouse().pressMouseElsewhere(FakeEventMonitors::Button::Left);
        EXPECT_TRUE(controller->window().isVisible());
        controller->closeApp();
        EXPECT_EQ(mouse().monitorCount(), monitors);
    }
}

TEST_F(PreviewPanelTest, WithoutClicksOfOtherProgramsAPopupClosesWhenItLosesTheKeyboard)
{
    mouse().globalEventsAvailable = false;
    auto controller = shown(Style::Popup);
    auto& window = fake(controller->window());
    auto& panel = fake(controller->previewPanel().window());
    previewReady(*controller);
    controller->showPreview(7, cell);
    controller->placePreview(260, 226, 226);

    // The keyboard moves to its own preview: it stays.
    panel.becomeKey();
    env.loop.runUntilIdle();
    EXPECT_TRUE(window.isVisible());

    window.becomeKey();
    window.resignKey();
    env.loop.runUntilIdle();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
