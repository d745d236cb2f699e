#include "bridge/BridgeDispatcher.h"
#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/Process.h"
#include "core/UserDefaults.h"
#include "host/ActivationPolicy.h"
#include "host/AppControllers.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "platform/Application.h"
#include "platform/Window.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/GtkWindowBackend.h"
#include "support/LogCapture.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <cstdio>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// An app object whose kind brings no default page, so the test's own page stays.
class OwnPageApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    host::DefaultFiles defaultFiles() const override { return {}; }
};

using Controller = host::HTMLExperienceWindowController;
using Style = Controller::Style;

// The page tells the test every "open" and "close" it hears.
constexpr const char* kPage = R"HTML(<!doctype html><body style="margin:0;background:#36c"><script>
const seen = [];
const report = () => zelk.post('report', { results: { events: seen.slice() } });
zelk.on('open', () => { seen.push('open'); report(); });
zelk.on('close', () => { seen.push('close'); report(); });
zelk.ready();
</script></body>)HTML";

std::string hex(std::uint64_t xid)
{
    std::ostringstream text;
    text << "0x" << std::hex << xid;
    return text.str();
}

std::string property(const platform::Window& window, const char* name)
{
    return test::outputOf({ "xprop", "-id", hex(window.windowNumber()), name });
}

std::string windowState(const platform::Window& window)
{
    return property(window, "_NET_WM_STATE");
}

// On every workspace: the window manager's desktop number for all of them.
bool onAllWorkspaces(const platform::Window& window)
{
    return property(window, "_NET_WM_DESKTOP").find("= 4294967295") != std::string::npos;
}

// What the X server says of a window: its place on the root window and its size.
struct XGeometry {
    int x = -1, y = -1, width = -1, height = -1;
    bool viewable = false;
};

XGeometry xGeometry(const platform::Window& window, bool withFrame)
{
    std::istringstream lines(test::outputOf({ "xwininfo", "-id", hex(window.windowNumber()) }));
    XGeometry geometry;
    for (std::string line; std::getline(lines, line);) {
        auto value = [&line] { return std::stoi(line.substr(line.find(':') + 1)); };
        if (line.find("Absolute upper-left X:") != std::string::npos)
            geometry.x = value();
        else if (line.find("Absolute upper-left Y:") != std::string::npos)
            geometry.y = value();
        else if (line.find("  Width:") != std::string::npos)
            geometry.width = value();
        else if (line.find("  Height:") != std::string::npos)
            geometry.height = value();
        else if (line.find("Map State: IsViewable") != std::string::npos)
            geometry.viewable = true;
    }
    if (withFrame) {
        // The window manager's frame around the page: _NET_FRAME_EXTENTS = left, right, top, bottom.
        int left = 0, right = 0, top = 0, bottom = 0;
        auto extents = property(window, "_NET_FRAME_EXTENTS");
        auto equals = extents.find('=');
        if (equals != std::string::npos
            && std::sscanf(extents.c_str() + equals + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom) == 4) {
            geometry.x -= left;
            geometry.y -= top;
            geometry.width += left + right;
            geometry.height += top + bottom;
        }
    }
    return geometry;
}

// A real desktop: GTK on the virtual X server with openbox, WebKitGTK and the bridge.
struct WindowStylesTest : testing::Test, test::DesktopEnvironment {
    WindowStylesTest()
        : DesktopEnvironment("app.zelkai.WindowTest", R"({"CFBundleIdentifier":"app.zelkai.WindowTest","CFBundleDisplayName":"ZelkAI",)"
                                                   R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"zelk"})")
    {
        kind.id = "sample";
        kind.name = "Sample";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<OwnPageApp>(controller, id); };
        bridge::installBridge();
        bridge::BridgeDispatcher::shared().claimActions(bridge::DispatchStep::Typing, { "report" }, [this](const bridge::CallPointer& call) {
            events[call->controller()] = call->body()["results"]["events"];
            call->resolve(true);
            return true;
        });
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // A listed app of the style, started, with its page ready.
    Controller& startedApp(const std::string& id, Style style, const nlohmann::json& manifest)
    {
        auto folder = home.path() / "apps" / id;
        fs::create_directories(folder);
        test::writeFile(folder / "index.html", kPage);
        test::writeFile(folder / "app.json", manifest.dump());
        auto listed = defaults.value("ZelkAICreatedApps");
        listed = listed.is_array() ? listed : nlohmann::json::array();
        listed.push_back(id);
        defaults.set("ZelkAICreatedApps", listed);
        auto& controllers = host::AppControllers::shared();
        controllers.addController(id, std::make_unique<Controller>(folder, style, kind, id));
        auto& controller = *controllers.cachedController(id);
        controller.startApp();
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); })) << id << " never became ready";
        return controller;
    }

    nlohmann::json eventsOf(Controller& controller) { return events[&controller]; }

    bool mapped(const platform::Window& window)
    {
        // On screen, and managed: the window manager has put its frame around it.
        return test::runMainLoopUntil([&] {
            return window.isVisible() && window.windowNumber() && xGeometry(window, false).viewable
                && windowState(window).find("_NET_WM_STATE(ATOM)") != std::string::npos;
        }, 10s);
    }

    // Places the pointer at a point of GDK's screen (origin top-left).
    void warpPointer(int x, int y)
    {
        GdkDisplay* display = gdk_display_get_default();
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        gdk_device_warp(pointer, gdk_display_get_default_screen(display), x, y);
        gdk_display_sync(display);
        test::runMainLoopUntil([&] {
            int nowX = -1, nowY = -1;
            gdk_device_get_position(pointer, nullptr, &nowX, &nowY);
            return nowX == x && nowY == y;
        }, 5s);
    }

    test::LogCapture log;
    registry::ZelkAIApps::Kind kind;
    std::map<const void*, nlohmann::json> events;
};

TEST_F(WindowStylesTest, AWindowOpensCentredInTheTaskbarAndComesBackAsTheSameWindow)
{
    host::ActivationPolicy::shared().observeWindows();
    platform.application().setActivationPolicy(platform::ActivationPolicy::Accessory);
    auto& app = startedApp("notes-like", Style::Window, { { "width", 500 }, { "height", 340 }, { "position", "center" } });
    auto& window = app.window();
    auto screens = platform.screens();
    ASSERT_FALSE(screens.empty());
    const auto& visible = screens.front().visibleFrame;

    app.showApp(platform.application().pointerLocation());
    ASSERT_TRUE(mapped(window));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return eventsOf(app) == nlohmann::json { "open" }; })) << eventsOf(app).dump();

    // Its size, centred in the work area: the frame's corner where placed, the page 500 x 340.
    int left = static_cast<int>(visible.x + visible.width / 2 - 250);
    int top = static_cast<int>(screens.front().frame.height - (visible.y + visible.height / 2 + 170));
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto frame = xGeometry(window, true);
        return frame.x == left && frame.y == top;
    }, 10s)) << "frame at " << xGeometry(window, true).x << "," << xGeometry(window, true).y << ", wanted " << left << "," << top;
    // The page under the window's own title bar.
    GtkWidget* page = gtk_bin_get_child(GTK_BIN(static_cast<platform::gtk::GtkWindowBackend&>(window).widget()));
    ASSERT_TRUE(page);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return gtk_widget_get_allocated_width(page) == 500 && gtk_widget_get_allocated_height(page) == 340; }, 10s))
        << gtk_widget_get_allocated_width(page) << " x " << gtk_widget_get_allocated_height(page);

    // An ordinary window on screen puts the program in the taskbar.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return platform.application().activationPolicy() == platform::ActivationPolicy::Regular; }, 10s));
    EXPECT_EQ(windowState(window).find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << windowState(window);

    // The close button hides it; the page hears "close" and the taskbar entry goes.
    auto number = window.windowNumber();
    gtk_window_close(GTK_WINDOW(static_cast<platform::gtk::GtkWindowBackend&>(window).widget()));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return eventsOf(app) == nlohmann::json { "open", "close" }; })) << eventsOf(app).dump();
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return platform.application().activationPolicy() == platform::ActivationPolicy::Accessory; }, 10s));

    // The next show reuses the same window and page: "open" again, same place.
    app.showApp({ 5, 5 });
    ASSERT_TRUE(mapped(window));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return eventsOf(app) == nlohmann::json { "open", "close", "open" }; })) << eventsOf(app).dump();
    EXPECT_EQ(window.windowNumber(), number);
    EXPECT_EQ(&app.window(), &window);
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto frame = xGeometry(window, true);
        return frame.x == left && frame.y == top;
    }, 10s));
    app.tearDown();
}

TEST_F(WindowStylesTest, APopupOpensAtThePointerAndAWidgetStaysOnTheDesktop)
{
    nlohmann::json size = { { "width", 240 }, { "height", 160 } };
    auto& popup = startedApp("popup", Style::Popup, size);

    // The popup's lower-left corner at the pointer, afresh at every show.
    for (auto [x, y] : { std::pair { 300, 400 }, std::pair { 700, 600 } }) {
        warpPointer(x, y);
        popup.showApp(platform.application().pointerLocation());
        ASSERT_TRUE(mapped(popup.window()));
        ASSERT_TRUE(test::runMainLoopUntil([&, x = x, y = y] {
            auto geometry = xGeometry(popup.window(), false);
            return geometry.x == x && geometry.y == y - 160;
        }, 10s)) << "popup at " << xGeometry(popup.window(), false).x << "," << xGeometry(popup.window(), false).y;
        // The window manager applies the traits a moment after mapping.
        EXPECT_TRUE(test::runMainLoopUntil([&] {
            auto state = windowState(popup.window());
            return state.find("_NET_WM_STATE_ABOVE") != std::string::npos
                && state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos && onAllWorkspaces(popup.window());
        }, 10s)) << windowState(popup.window());
        popup.closeApp();
        EXPECT_FALSE(popup.window().isVisible());
    }
    EXPECT_TRUE(test::runMainLoopUntil([&] { return eventsOf(popup) == nlohmann::json { "open", "close", "open", "close" }; }))
        << eventsOf(popup).dump();

    // A widget that is on shows itself once started, below ordinary windows.
    warpPointer(100, 100);
    auto& widget = startedApp("widget", Style::Widget, { { "width", 200 }, { "height", 120 }, { "level", "desktop" } });
    ASSERT_TRUE(mapped(widget.window()));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return windowState(widget.window()).find("_NET_WM_STATE_BELOW") != std::string::npos; }, 10s))
        << windowState(widget.window());
    auto state = windowState(widget.window());
    EXPECT_EQ(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_TRUE(test::runMainLoopUntil([&] { return onAllWorkspaces(widget.window()); }, 10s));

    popup.tearDown();
    widget.tearDown();
}

} // namespace
