#include "bridge/AppSurface.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/SurfaceRegistry.h"
#include "bridge/SurfacesFamily.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "integration/LoopbackServer.h"
#include "platform/Application.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

constexpr const char* kInformation = R"({"CFBundleIdentifier":"app.zelkai.SurfacesTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})";
constexpr const char* kApp = "chatter";

// The main page keeps the messages it hears.
constexpr const char* kMainPage = R"HTML(<!doctype html><body style="margin:0;background:#36c"><script>
window.heard = [];
zelk.on('message', (detail) => window.heard.push(detail));
zelk.ready();
</script></body>)HTML";

// Every surface page can try the network.
constexpr const char* kSurfacePage = R"HTML(<!doctype html><body style="margin:0;background:#fc3"><script>
window.probe = (base) => fetch(base + '/hello', { cache: 'no-store' }).then((r) => r.text()).catch(() => 'blocked');
zelk.ready();
</script></body>)HTML";

void settle()
{
    test::runMainLoopUntil([] { return false; }, 500ms);
}

struct AppSurfacesTest : testing::Test, test::DesktopEnvironment {
    AppSurfacesTest()
        : DesktopEnvironment("app.zelkai.SurfacesTest", kInformation)
    {
        kind.id = "plain";
        bridge::installBridge();
        bridge::installSurfacesFamily(bridge::BridgeDispatcher::shared());
    }
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // The app, started and shown; it has no Internet access.
    std::unique_ptr<Controller> started()
    {
        auto folder = home.path() / "apps" / kApp;
        test::writeFile(folder / "index.html", kMainPage);
        for (auto page : { "pop.html", "win.html", "clock.html" })
            test::writeFile(folder / page, kSurfacePage);
        test::writeFile(folder / "app.json", R"({"width": 300, "height": 200})");
        auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, kApp);
        controller->startApp();
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller->pageReady(); })) << "the main page never became ready";
        return controller;
    }

    // Opens a surface from the main page and waits for its page to be ready on screen.
    bridge::AppSurface* open(Controller& controller, const std::string& call, const std::string& id)
    {
        EXPECT_EQ(test::awaitedValueInPage(controller.webView().view(), call), json(id));
        bridge::AppSurface* surface = nullptr;
        EXPECT_TRUE(test::runMainLoopUntil([&] {
            surface = bridge::SurfaceRegistry::shared().surface(controller, id);
            return surface && surface->isReady() && surface->window().isVisible() && surface->window().windowNumber();
        })) << id << " never came up";
        settle();
        return surface;
    }

    bool isOpen(Controller& controller, const std::string& id) { return bridge::SurfaceRegistry::shared().surface(controller, id); }

    registry::ZelkAIApps::Kind kind;
};

TEST_F(AppSurfacesTest, SurfacesTalkCloseStayOfflineAndWidgetsKeepTheirPlace)
{
    test::LoopbackServer server;
    ASSERT_GT(server.port(), 0);
    auto controller = started();
    controller->showApp(platform.application().pointerLocation());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->window().isVisible() && controller->window().windowNumber(); }));
    settle();
    auto screen = platform.screens().front().frame;
    const char* openPopup = "zelk.surfaces.open('pop.html', {as: 'popup', width: 200, height: 120, position: {left: 100, top: 100}})";

    // The popup talks to the main page, which learns who spoke.
    auto* popup = open(*controller, openPopup, "pop");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(test::awaitedValueInPage(popup->view()->view(), "zelk.surfaces.send('main', {a: 1})"), json(true));
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        return test::awaitedValueInPage(controller->webView().view(), "window.heard")
            == json::array({ { { "from", "pop" }, { "data", { { "a", 1 } } } } });
    }, 10s)) << test::awaitedValueInPage(controller->webView().view(), "window.heard");

    // Like the app's other pages, it cannot reach the network.
    EXPECT_EQ(test::awaitedValueInPage(popup->view()->view(), "probe('" + server.address() + "')"), json("blocked"));
    EXPECT_EQ(server.pageHits.load(), 0);

    // A click inside keeps it; one on the desktop closes it.
    auto inside = test::geometryOf(popup->window().windowNumber());
    ASSERT_TRUE(test::xdotool({ "mousemove", "--sync", std::to_string(inside.x + 50), std::to_string(inside.y + 50), "click", "1" }));
    settle();
    EXPECT_TRUE(isOpen(*controller, "pop")) << "closed by a click inside it at " << inside;
    ASSERT_TRUE(test::xdotool({ "mousemove", "--sync", "40", std::to_string(static_cast<int>(screen.height) - 40), "click", "1" }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !isOpen(*controller, "pop"); }, 10s)) << "a click on the desktop";

    // A click in the app's own window closes it too.
    popup = open(*controller, openPopup, "pop");
    auto main = test::geometryOf(controller->window().windowNumber());
    ASSERT_TRUE(test::xdotool({ "mousemove", "--sync", std::to_string(main.x + main.width / 2), std::to_string(main.y + main.height / 2),
        "click", "1" }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !isOpen(*controller, "pop"); }, 10s)) << "a click in the main window at " << main;

    // A window closed by the window manager leaves the list.
    auto* window = open(*controller, "zelk.surfaces.open('win.html', {id: 'w'})", "w");
    ASSERT_NE(window, nullptr);
    auto number = std::to_string(window->window().windowNumber());
    ASSERT_TRUE(test::xdotool({ "windowactivate", "--sync", number }));
    ASSERT_TRUE(test::xdotool({ "key", "--clearmodifiers", "alt+F4" }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !isOpen(*controller, "w"); }, 10s)) << "the closed window is still listed";
    EXPECT_EQ(test::awaitedValueInPage(controller->webView().view(), "zelk.surfaces.list()"), json::array());

    // A widget the person moved comes back there in the next controller.
    auto* widget = open(*controller, "zelk.surfaces.open('clock.html', {as: 'widget'})", "clock");
    ASSERT_NE(widget, nullptr);
    auto size = test::geometryOf(widget->window().windowNumber());
    ASSERT_TRUE(test::xdotool({ "windowmove", "--sync", std::to_string(widget->window().windowNumber()), "500", "300" }));
    auto expected = test::XGeometry { 500, 300, size.width, size.height };
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        auto saved = host::ExperienceSettings(kApp).appSetting("frame.clock");
        return saved && saved->find("{{500, ") == 0;
    }, 10s)) << host::ExperienceSettings(kApp).appSetting("frame.clock").value_or("none");

    controller->tearDown();
    EXPECT_FALSE(isOpen(*controller, "clock"));
    controller.reset();
    controller = started();
    widget = open(*controller, "zelk.surfaces.open('clock.html', {as: 'widget', position: 'mouse'})", "clock");
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::geometryOf(widget->window().windowNumber()) == expected; }, 10s))
        << test::geometryOf(widget->window().windowNumber());
    controller->tearDown();
}

} // namespace
