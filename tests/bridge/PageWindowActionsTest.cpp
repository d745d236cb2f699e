#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "bridge/PageWindowActions.h"
#include "host/HTMLExperiencePanel.h"
#include "host/ZelkWebView.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using platform::Rect;

using test::fake;

// An app whose every item has a preview.
class PreviewedApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    void previewPayload(std::int64_t itemId, PreviewPayloadDone done) const override
    {
        done(nlohmann::json { { "kind", "text" }, { "id", itemId } });
    }
    void performAction(const std::string& name, std::int64_t itemId, const nlohmann::json&) override
    {
        performed.push_back(name + " " + std::to_string(itemId));
    }
    std::vector<std::string> performed;
};

struct PageWindowActionsTest : testing::Test {
    PageWindowActionsTest()
    {
        for (auto page : { "index.html", "preview.html" })
            test::writeFile(folder / page, "<p>app</p>");
        bridge::installBridge();
        bridge::installPageWindowActions(bridge::BridgeDispatcher::shared(), [this] { ++mainWindowShown; });
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<PreviewedApp>(controller, id); };
    }

    // A popup on screen at (100, 300), 300 x 600, its pages ready.
    void show(Controller::Style style = Controller::Style::Popup)
    {
        controller = std::make_unique<Controller>(folder, style, kind, "sample");
        controller->startApp();
        env.loop.runUntilIdle();
        controller->setPageReady(true);
        controller->flushReadyWaiters();
        controller->setPreviewReady(true);
        controller->flushPreviewWaiters();
        controller->showApp({ 100, 100 });
        controller->window().setFrame({ 100, 300, 300, 600 });
        controller->setPreviewSide(host::PreviewSide::Right);
    }

    std::string post(host::ZelkWebView& view, nlohmann::json body)
    {
        auto reply = fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        return reply->answered ? reply->value : "(no answer)";
    }
    std::string post(nlohmann::json body) { return post(controller->webView(), std::move(body)); }
    std::string postFromPreview(nlohmann::json body) { return post(controller->previewWebView(), std::move(body)); }

    test::TestEnvironment env;
    std::filesystem::path folder = env.home.path() / "apps" / "sample";
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::unique_ptr<Controller> controller;
    int mainWindowShown = 0;
};

TEST_F(PageWindowActionsTest, PreviewTurnsThePageRectangleIntoAWindowCell)
{
    show();
    struct Case {
        nlohmann::json body;
        const char* answer;
    };
    for (const auto& c : std::vector<Case> {
             { { { "action", "preview" }, { "rect", { { "x", 10 } } } }, "false" },
             { { { "action", "preview" }, { "id", 1.5 }, { "rect", { { "x", 10 } } } }, "false" },
             { { { "action", "preview" }, { "id", 3 }, { "rect", "10,20" } }, "false" },
         }) {
        EXPECT_EQ(post(c.body), c.answer) << c.body;
        EXPECT_FALSE(controller->preview().request()) << c.body;
    }

    EXPECT_EQ(post({ { "action", "preview" }, { "id", 3 }, { "rect", { { "x", 10 }, { "y", 20 }, { "width", 100 }, { "height", 40 } } } }),
        "true");
    const auto& request = controller->preview().request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, 3);
    EXPECT_EQ((Rect { request->x, request->y, request->width, request->height }), (Rect { 10, 540, 100, 40 }));

    // Missing or mistyped members count as 0.
    EXPECT_EQ(post({ { "action", "preview" }, { "id", 4 }, { "rect", { { "y", "20" }, { "height", 40 } } } }), "true");
    EXPECT_EQ(controller->preview().request()->y, 560);
}

TEST_F(PageWindowActionsTest, OnlyThePreviewPageLaysOutThePanel)
{
    show();
    auto& panel = controller->previewPanel().window();
    post({ { "action", "preview" }, { "id", 3 }, { "rect", { { "x", 0 }, { "y", 380 }, { "width", 300 }, { "height", 40 } } } });
    EXPECT_EQ(post({ { "action", "layout" }, { "width", 100 }, { "height", 100 } }), "true");
    EXPECT_FALSE(panel.isVisible());

    EXPECT_EQ(postFromPreview({ { "action", "layout" } }), "true");
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.frame(), (Rect { 404, 300 + 200 - 113, 260, 226 }));

    EXPECT_EQ(postFromPreview({ { "action", "layout" }, { "width", 300 }, { "height", 250 }, { "cardHeight", 200 } }), "true");
    EXPECT_EQ(panel.frame(), (Rect { 404, 350, 300, 250 })) << "the card beside the cell, the rest below";

    EXPECT_EQ(postFromPreview({ { "action", "previewAction" }, { "name", "copy" } }), "true");
    EXPECT_EQ(static_cast<PreviewedApp&>(controller->app()).performed, std::vector<std::string> { "copy 3" });

    // Focus from the preview gives it the keyboard; from the main page, the window.
    EXPECT_EQ(postFromPreview({ { "action", "focus" } }), "true");
    EXPECT_TRUE(panel.isKey());
    EXPECT_EQ(post({ { "action", "focus" } }), "true");
    EXPECT_TRUE(controller->window().isKey());

    // Close from the preview hides the preview and leaves the window open.
    EXPECT_EQ(postFromPreview({ { "action", "close" } }), "true");
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(controller->preview().request());
    EXPECT_TRUE(controller->window().isVisible());
}

TEST_F(PageWindowActionsTest, ThePreviewPageCannotMoveTheAppWindow)
{
    show();
    auto frame = controller->window().frame();
    EXPECT_EQ(postFromPreview({ { "action", "resize" }, { "width", 400 } }), "false");
    EXPECT_EQ(postFromPreview({ { "action", "place" }, { "x", 0 } }), "false");
    EXPECT_EQ(controller->window().frame(), frame);

    EXPECT_EQ(post({ { "action", "resize" }, { "width", 1 }, { "height", "tall" } }), "true");
    EXPECT_EQ(controller->window().frame(), (Rect { 100, 300, 8, 600 })) << "a popup may be 8 wide; a text is no height";
}

TEST_F(PageWindowActionsTest, PlaceMovesTheWindowPicksThePreviewSideAndHidesThePreview)
{
    show(Controller::Style::Window);
    post({ { "action", "preview" }, { "id", 3 }, { "rect", { { "x", 0 }, { "y", 0 }, { "width", 10 }, { "height", 10 } } } });
    postFromPreview({ { "action", "layout" } });
    EXPECT_TRUE(controller->previewPanel().isVisible());

    EXPECT_EQ(post({ { "action", "place" }, { "x", "50%" }, { "width", "50%" }, { "y", 0 } }), "true");
    EXPECT_EQ(controller->window().frame(), (Rect { 720, 275, 720, 600 }));
    EXPECT_EQ(controller->previewSide(), host::PreviewSide::Left);
    EXPECT_FALSE(controller->previewPanel().isVisible());
    EXPECT_FALSE(controller->preview().request());

    auto screen = nlohmann::json::parse(post({ { "action", "screen" } }));
    EXPECT_EQ(screen, nlohmann::json::parse(R"({"width": 1440, "height": 875, "menuBar": 25,
        "window": {"x": 720, "y": 0, "width": 720, "height": 600}})"));

    env.platform.screenList.clear();
    EXPECT_EQ(post({ { "action", "screen" } }), "null");
    EXPECT_EQ(post({ { "action", "place" } }), "false");
}

TEST_F(PageWindowActionsTest, CloseAndOpenSettings)
{
    show();
    EXPECT_EQ(post({ { "action", "openSettings" } }), "true");
    EXPECT_FALSE(controller->window().isVisible());
    EXPECT_EQ(mainWindowShown, 0);
    env.loop.advanceBy(100ms);
    EXPECT_EQ(mainWindowShown, 1);

    controller->showApp({ 100, 100 });
    EXPECT_EQ(post({ { "action", "close" } }), "true");
    EXPECT_FALSE(controller->window().isVisible());

    // In a test run that presses keys neither leaves the window; each writes its line.
    controller->showApp({ 100, 100 });
    controller->armTest(std::nullopt);
    controller->testPress({ "a" }, [](std::vector<std::string>) { });
    EXPECT_EQ(post({ { "action", "openSettings" } }), "true");
    EXPECT_EQ(post({ { "action", "close" } }), "true");
    env.loop.advanceBy(1s);
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_EQ(mainWindowShown, 1);
    EXPECT_EQ(controller->testLog(),
        (std::vector<std::string> { "open the Personalize chat", "close the window (left open while the test runs)" }));

    // Once nothing drives the page, closing ends the run and the window.
    EXPECT_EQ(post({ { "action", "close" } }), "true");
    EXPECT_FALSE(controller->isTesting());
    EXPECT_FALSE(controller->window().isVisible());
}

TEST_F(PageWindowActionsTest, MultiSelectReachesThePreviewPage)
{
    show();
    auto& preview = fake(controller->previewWebView());
    for (const auto& [value, expected] : std::vector<std::pair<nlohmann::json, std::string>> {
             { true, "{\"enabled\":true}" }, { "yes", "{\"enabled\":false}" } }) {
        EXPECT_EQ(post({ { "action", "previewMultiSelect" }, { "enabled", value } }), "true");
        const auto& script = preview.evaluatedScripts.back();
        EXPECT_NE(script.find("zelk:multiSelect"), std::string::npos);
        EXPECT_NE(script.find(expected), std::string::npos) << script;
    }
}

} // namespace
