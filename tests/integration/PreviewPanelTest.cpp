#include "bridge/BridgeDispatcher.h"
#include "bridge/PageWindowActions.h"
#include "core/Process.h"
#include "host/DesignSystemFiles.h"
#include "host/ExperienceApp.h"
#include "host/FallbackPageSource.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/Application.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/TestFiles.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using Style = Controller::Style;

constexpr const char* kInformation = R"({"CFBundleIdentifier":"app.zelkai.PreviewTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})";

using test::geometryOf;
using test::xdotool;
using test::XGeometry;

// Lets the desktop deliver what is still on its way.
void settle()
{
    test::runMainLoopUntil([] { return false; }, 500ms);
}

// An app with one item, 7, whose preview is a text.
class OneItemApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    void previewPayload(std::int64_t itemId, PreviewPayloadDone done) const override
    {
        if (itemId != 7)
            return done(std::nullopt);
        done(nlohmann::json { { "kind", "text" }, { "text", "seven" } });
    }
};

// The main page asks for the preview of item 7 beside its second 40-point row.
constexpr const char* kMainPage = R"HTML(<!doctype html><body style="margin:0;background:#36c"><script>
window.askPreview = () => zelk.preview(7, { x: 0, y: 40, width: 240, height: 40 });
window.resizeTo = (w, h) => zelk.resize(w, h);
window.placeAt = (rect) => zelk.place(rect);
zelk.ready();
</script></body>)HTML";

// The preview page grows its frame to 120 points when it shows an item.
constexpr const char* kPreviewPage = R"HTML(<!doctype html><body style="margin:0;background:#fc3">
<div id="frame" style="width:200px;height:60px"></div><script>
zelk.on('show', () => { document.getElementById('frame').style.height = '120px'; });
zelk.ready();
</script></body>)HTML";

struct PreviewPanelTest : testing::Test, test::DesktopEnvironment {
    PreviewPanelTest()
        : DesktopEnvironment("app.zelkai.PreviewTest", kInformation)
    {
        kind.id = "items";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<OneItemApp>(controller, id); };
        bridge::installBridge();
        bridge::installPageWindowActions(bridge::BridgeDispatcher::shared(), {});
    }
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }
    void TearDown() override { test::endProgram(helper); }

    std::unique_ptr<Controller> startedPopup()
    {
        auto folder = home.path() / "apps" / "items";
        test::writeFile(folder / "index.html", kMainPage);
        test::writeFile(folder / "preview.html", kPreviewPage);
        test::writeFile(folder / "app.json", R"({"width": 240, "height": 160})");
        auto controller = std::make_unique<Controller>(folder, Style::Popup, kind, "items");
        controller->startApp();
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller->pageReady() && controller->previewReady(); }))
            << "the pages never became ready";
        return controller;
    }

    // Shown with its lower-left corner at (300, 400) of the screen (origin top left).
    void showAtPointer(Controller& controller)
    {
        ASSERT_TRUE(xdotool({ "mousemove", "--sync", "300", "400" }));
        controller.showApp(platform.application().pointerLocation());
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            return controller.window().isVisible() && geometryOf(controller.window().windowNumber()) == XGeometry { 300, 240, 240, 160 };
        }, 10s)) << geometryOf(controller.window().windowNumber());
    }

    void evaluate(Controller& controller, const std::string& script)
    {
        controller.webView().view().evaluateScript(script, nullptr);
    }

    registry::ZelkAIApps::Kind kind;
    GPid helper = 0;
};

TEST_F(PreviewPanelTest, APopupsPreviewStandsBesideItsRowAndOutsideClicksCloseThePopup)
{
    auto controller = startedPopup();
    showAtPointer(*controller);
    auto& panel = controller->previewPanel().window();

    // The row's middle is 100 points above the popup's bottom: the 120-point
    // card is centred on it, 4 points right of the popup.
    evaluate(*controller, "askPreview()");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return panel.isVisible() && panel.windowNumber(); }, 10s)) << "no preview";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return geometryOf(panel.windowNumber()) == XGeometry { 544, 240, 200, 120 }; }, 10s))
        << geometryOf(panel.windowNumber());
    // The toolkit learns the new size a little after the X server has it.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return panel.frame().width == 200 && panel.frame().height == 120; }, 10s));
    EXPECT_TRUE(controller->window().isKey()) << "the preview took the keyboard";

    // A click in the preview leaves both open.
    ASSERT_TRUE(xdotool({ "mousemove", "--sync", "600", "300", "click", "1" }));
    settle();
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_TRUE(panel.isVisible());

    // A click on the desktop closes the popup and its preview.
    ASSERT_TRUE(xdotool({ "mousemove", "--sync", "900", "650", "click", "1" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller->window().isVisible(); }, 10s)) << "the popup stayed";
    EXPECT_FALSE(panel.isVisible());

    // A click in another program's window closes it too.
    auto log = home.path() / "helper.log";
    gchar* argv[] = { const_cast<gchar*>(ZELKAI_KEY_HELPER), const_cast<gchar*>(log.c_str()), nullptr };
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &helper, nullptr));
    std::string helperWindow;
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        helperWindow = test::helperWindow(log);
        return !helperWindow.empty();
    }, 10s));
    ASSERT_TRUE(xdotool({ "windowmove", "--sync", helperWindow, "800", "100" }));
    showAtPointer(*controller);
    settle();
    ASSERT_TRUE(controller->window().isVisible());
    ASSERT_TRUE(xdotool({ "mousemove", "--sync", "850", "150", "click", "1" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller->window().isVisible(); }, 10s)) << "the popup stayed";
    controller->tearDown();
}

TEST_F(PreviewPanelTest, PagesResizeAndPlaceTheirWindow)
{
    auto controller = startedPopup();
    showAtPointer(*controller);
    auto number = controller->window().windowNumber();
    auto screens = platform.screens();
    ASSERT_FALSE(screens.empty());
    const auto& screen = screens.front();
    // The visible frame's top-left corner on the X screen.
    int visibleLeft = static_cast<int>(screen.visibleFrame.x);
    int visibleTop = static_cast<int>(screen.frame.height - (screen.visibleFrame.y + screen.visibleFrame.height));
    int visibleWidth = static_cast<int>(screen.visibleFrame.width);

    struct Case {
        const char* script;
        XGeometry expected;
    };
    const std::vector<Case> cases = {
        // The top-left corner stays; a popup may be as small as 8 x 8.
        { "resizeTo(2, 2)", { 300, 240, 8, 8 } },
        { "resizeTo(320, 200)", { 300, 240, 320, 200 } },
        { "placeAt({ x: '50%', width: '50%', y: 0 })", { visibleLeft + visibleWidth / 2, visibleTop, visibleWidth / 2, 200 } },
        { "placeAt({ x: 99999, y: -500, width: '100px' })", { visibleLeft + visibleWidth - 100, visibleTop, 100, 200 } },
    };
    for (const auto& c : cases) {
        evaluate(*controller, c.script);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return geometryOf(number) == c.expected; }, 10s))
            << c.script << ": " << geometryOf(number) << ", wanted " << c.expected;
    }
    controller->tearDown();
}

// The program's own preview page: a fixed page that talks to the host
// through the page API. Its layout reports and close calls are kept here.
struct DefaultPreviewPageTest : testing::Test, test::DesktopEnvironment {
    class ShippedPreviewPage final : public host::FallbackPageSource {
    public:
        std::string defaultPreviewPage() const override { return host::DesignSystemFiles::defaultPreviewPage(); }
    };

    DefaultPreviewPageTest()
        : DesktopEnvironment("app.zelkai.DefaultPreviewTest", kInformation)
    {
        kind.id = "items";
        bridge::installBridge();
        host::HostServices::shared().setFallbackPages(std::make_unique<ShippedPreviewPage>());
        bridge::BridgeDispatcher::shared().claimActions(bridge::DispatchStep::Typing, { "layout", "close", "features" },
            [this](const bridge::CallPointer& call) {
                if (call->action() == "features") {
                    // One feature with a copy button for items that ask for actions.
                    call->resolve(nlohmann::json::parse(R"JSON([{"id": "copy", "code": {"preview.js":
                        "zelk.feature({ actions: (item) => item.withActions ? [{ id: 'copy', tooltip: 'Copy', svg: '<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><rect width=\"24\" height=\"24\"/></svg>' }] : [] })"}}])JSON"));
                    return true;
                }
                calls.push_back(call->action() == "layout" ? call->body() : nlohmann::json(call->action()));
                call->resolve(true);
                return true;
            });
    }
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // What the page answers to a script, as JSON.
    nlohmann::json evaluate(const std::string& script)
    {
        auto answer = test::answerOf([&](test::Completion done) { controller->previewWebView().view().evaluateScript(script, std::move(done)); }, 10s);
        EXPECT_TRUE(answer.has_value());
        if (!answer || !answer->has_value())
            return nullptr;
        return nlohmann::json::parse(answer->value(), nullptr, false);
    }

    // Shows an item and waits for the page's report of it.
    nlohmann::json show(const nlohmann::json& item)
    {
        calls.clear();
        controller->sendPageEvent("show", item, &controller->previewWebView());
        EXPECT_TRUE(test::runMainLoopUntil([&] { return !calls.empty(); }, 10s)) << item.dump();
        return calls.empty() ? nlohmann::json() : calls.back();
    }

    registry::ZelkAIApps::Kind kind;
    std::unique_ptr<Controller> controller;
    std::vector<nlohmann::json> calls;
};

TEST_F(DefaultPreviewPageTest, CardsTakeTheirKindsHeightAndTheLayoutCountsWhatHangsBelow)
{
    auto folder = home.path() / "apps" / "items";
    test::writeFile(folder / "index.html", "<!doctype html><script>zelk.ready()</script>");
    test::writeFile(folder / "preview.html", "<!doctype html><p>never ready</p>");
    controller = std::make_unique<Controller>(folder, Style::Window, kind, "items");
    controller->startApp();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->pageReady(); }));
    // The app's preview page misses its 3 seconds: the default page takes its place.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->isShowingPreviewFallback() && controller->previewReady(); }))
        << "the default page never called ready()";

    EXPECT_EQ(show({ { "kind", "none" } }), "close");

    auto cardHeight = [this] { return evaluate("document.getElementById('card').getBoundingClientRect().height"); };
    struct Case {
        nlohmann::json item;
        double card;
    };
    const std::vector<Case> cases = {
        { { { "kind", "image" }, { "image", { { "url", "" }, { "width", 400 }, { "height", 100 } } } }, 77 },
        { { { "kind", "image" }, { "image", { { "url", "" }, { "width", 100 }, { "height", 400 } } } }, 216 },
        { { { "kind", "color" }, { "color", "#ff0000" } }, 100 },
        { { { "kind", "text" }, { "text", "hello" } }, 218 },
        { { { "kind", "code" }, { "text", "int x;" }, { "withActions", true } }, 300 - 44 - 76 - 6 },
    };
    for (const auto& c : cases) {
        auto layout = show(c.item);
        EXPECT_EQ(cardHeight(), c.card) << c.item.dump();
        double frame = 6 + c.card + 76 + (c.item.contains("withActions") ? 44 : 0);
        EXPECT_EQ(layout, (nlohmann::json { { "action", "layout" }, { "width", 260 }, { "height", frame }, { "cardHeight", frame } }))
            << c.item.dump();
    }

    // The copy button's tooltip hangs below the frame: the height grows by
    // its height and 2, the card part does not.
    calls.clear();
    evaluate("preview.tooltip(document.querySelector('#actions button'), 'Copy'), true");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !calls.empty(); }, 10s));
    auto tooltip = evaluate("document.getElementById('below').getBoundingClientRect().height");
    ASSERT_TRUE(tooltip.is_number() && tooltip.get<double>() > 0) << tooltip;
    EXPECT_EQ(calls.back()["cardHeight"], 300);
    EXPECT_EQ(calls.back()["height"], std::ceil(300 + tooltip.get<double>() + 2));
    controller->tearDown();
}

} // namespace
