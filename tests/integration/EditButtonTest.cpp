// From an app's own window to its chat: the edit button in the window's own
// title bar, one click, and the chat's composer takes the keys at once; the
// page's top-right corner stays the page's. Over a popup's page the button
// shows only while the pointer is over the popup.
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/gtk/GtkWindowBackend.h"
#include "registry/AppList.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <filesystem>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;

// The first button among the children of a container (the window's title
// bar, the overlay over its content); null when it has none.
GtkWidget* buttonIn(GtkWidget* place)
{
    if (!place || !GTK_IS_CONTAINER(place))
        return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(place));
    for (GList* child = children; child && !found; child = child->next)
        if (GTK_IS_BUTTON(child->data))
            found = GTK_WIDGET(child->data);
    g_list_free(children);
    return found;
}

GtkWidget* toplevelOf(platform::Window& window)
{
    return static_cast<platform::gtk::GtkWindowBackend&>(window).widget();
}

// A page with a control in its top-right corner, where the edit button used to lie.
constexpr const char* kCornerPage = R"HTML(<!doctype html><html><body style="margin:0">
<button id="corner" style="position:fixed;top:0;right:0;width:40px;height:40px"
  onclick="window.cornerClicks = (window.cornerClicks || 0) + 1">x</button>
<script>zelk.ready();</script></body></html>)HTML";

struct EditButtonTest : testing::Test, test::DesktopEnvironment {
    EditButtonTest()
        : DesktopEnvironment("app.zelkai.EditButtonTest",
              R"({"CFBundleIdentifier":"app.zelkai.EditButtonTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        host::HostServices::shared().openAppChat = [](const std::string& appId) {
            PersonalizeWindowController::shared().openAppChat(appId);
        };
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }
};

TEST_F(EditButtonTest, OneClickOnTheEditButtonOpensTheAppsChatReadyToType)
{
    // The person's own claude, so the composer is open for requests.
    std::filesystem::create_directories(home.home() / ".local" / "bin");
    std::filesystem::create_symlink(ZELKAI_AGENT_CLI, home.home() / ".local" / "bin" / "claude");
    // Two apps; the chat shows the other one until the button is pressed.
    defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    auto appId = host::newAppOfKind("anything");
    auto other = host::newAppOfKind("anything");
    ASSERT_TRUE(appId && other);
    host::selectApp(*other);
    auto& chat = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return chat.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    chat.window().hide();

    auto& app = *host::AppControllers::shared().appController(*appId);
    app.startApp();
    app.showApp({ 500, 400 });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app.window().isVisible(); }, 20s));
    ASSERT_TRUE(app.window().editButtonTip());
    EXPECT_EQ(*app.window().editButtonTip(), "Edit New app  Ctrl+K");

    // The button sits at the end of the window's own title bar, not over the page.
    GtkWidget* top = toplevelOf(app.window());
    GtkWidget* bar = gtk_window_get_titlebar(GTK_WINDOW(top));
    ASSERT_TRUE(bar && GTK_IS_HEADER_BAR(bar));
    EXPECT_STREQ(gtk_header_bar_get_title(GTK_HEADER_BAR(bar)), "New app");
    GtkWidget* button = buttonIn(bar);
    ASSERT_TRUE(button);
    EXPECT_FALSE(buttonIn(gtk_bin_get_child(GTK_BIN(top)))) << "nothing of the host over the page";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gtk_widget_get_mapped(button) && gtk_widget_get_allocated_width(button) >= 28; }, 20s));
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(button, top, gtk_widget_get_allocated_width(button) / 2, gtk_widget_get_allocated_height(button) / 2, &x, &y);
    auto window = std::to_string(app.window().windowNumber());
    // A press before the window takes presses is lost: click until one lands, a few times at most.
    bool reached = false;
    for (int attempt = 0; attempt < 5 && !reached; ++attempt) {
        ASSERT_TRUE(test::xdotool({ "mousemove", "--window", window, std::to_string(x - 60), std::to_string(y + 60), "sleep", "0.2", "mousemove",
            "--window", window, std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1" }));
        reached = test::runMainLoopUntil([&] { return chat.window().isVisible() && registry::currentAppId() == *appId; }, 4s);
    }
    ASSERT_TRUE(reached) << "the click did not reach the app's chat; the button is at " << x << ", " << y;

    // The composer has the keys: what the person types lands there.
    auto& page = chat.webView().view();
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return chat.window().isKey() && test::evaluateInPage(page, "document.activeElement && document.activeElement.id") == "\"input\"";
    }, 20s)) << "the composer never took the focus: key " << chat.window().isKey() << ", active "
              << test::evaluateInPage(page, "document.activeElement && (document.activeElement.id || document.activeElement.tagName)");
    ASSERT_TRUE(test::xdotool({ "type", "--delay", "30", "hello" }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(page, "document.getElementById('input').value") == "\"hello\""; }, 20s))
        << test::evaluateInPage(page, "document.getElementById('input').value") << "; the keyboard is at X window "
        << test::outputOf({ "xdotool", "getwindowfocus" }) << ", the chat's is " << chat.window().windowNumber();
}

TEST_F(EditButtonTest, AControlInTheTopRightCornerOfAWindowsPageTakesTheClick)
{
    defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    auto appId = host::newAppOfKind("anything");
    ASSERT_TRUE(appId);
    auto& app = *host::AppControllers::shared().appController(*appId);
    bool edited = false;
    host::HostServices::shared().openAppChat = [&](const std::string&) { edited = true; };
    app.startApp();
    app.showApp({ 500, 400 });
    test::writeFile(app.folder() / "index.html", kCornerPage);
    app.reloadApp();
    auto& page = app.webView().view();
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return app.window().isVisible() && test::evaluateInPage(page, "document.getElementById('corner') ? 1 : 0") == "1";
    }, 30s)) << "the page with the corner control never showed";

    // The corner of the page, 6 + 14 in from its edges: the middle of where the button was.
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(toplevelOf(app.window())));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gtk_widget_get_mapped(content); }, 20s));
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(content, toplevelOf(app.window()), gtk_widget_get_allocated_width(content) - 6 - 14, 6 + 14, &x, &y);
    auto window = std::to_string(app.window().windowNumber());
    ASSERT_TRUE(test::xdotool({ "mousemove", "--window", window, std::to_string(x - 60), std::to_string(y + 60), "sleep", "0.2", "mousemove",
        "--window", window, std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1" }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(page, "window.cornerClicks || 0") == "1"; }, 20s))
        << "the page's corner control got " << test::evaluateInPage(page, "window.cornerClicks || 0") << " clicks";
    EXPECT_FALSE(edited) << "the click went to the edit button";
}

TEST_F(EditButtonTest, APopupsEditButtonShowsOnlyWhileThePointerIsOverThePopup)
{
    defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    auto appId = host::newAppOfKind("anything");
    ASSERT_TRUE(appId);
    auto& controllers = host::AppControllers::shared();
    test::writeFile(controllers.appController(*appId)->folder() / "app.json", R"({"window":"popup","width":300,"height":240,"position":"center"})");
    controllers.reloadAppIfStyleChanged(*appId);
    auto& app = *controllers.appController(*appId);
    ASSERT_TRUE(test::xdotool({ "mousemove", "5", "5" }));
    app.startApp();
    app.showApp({ 500, 400 });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app.window().isVisible(); }, 20s));
    ASSERT_TRUE(app.window().editButtonTip());

    GtkWidget* top = toplevelOf(app.window());
    EXPECT_FALSE(gtk_window_get_titlebar(GTK_WINDOW(top))) << "a popup has no title bar";
    GtkWidget* button = buttonIn(gtk_bin_get_child(GTK_BIN(top)));
    ASSERT_TRUE(button);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gtk_widget_get_mapped(top); }, 20s));
    EXPECT_FALSE(gtk_widget_get_visible(button)) << "the pointer is elsewhere: the page's corner is free";

    // Over the page the button shows in its corner, and it goes when the pointer leaves.
    auto window = std::to_string(app.window().windowNumber());
    ASSERT_TRUE(test::xdotool({ "mousemove", "--window", window, "150", "120" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gtk_widget_get_mapped(button); }, 20s)) << "the pointer is over the popup";
    int x = 0, y = 0, width = 0;
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        gtk_widget_translate_coordinates(button, top, 0, 0, &x, &y);
        width = gtk_widget_get_allocated_width(top);
        return x == width - 6 - 28 && y == 6;
    }, 5s)) << "the button is at " << x << ", " << y << " in a popup " << width << " wide";
    ASSERT_TRUE(test::xdotool({ "mousemove", "--window", window, std::to_string(width - 6 - 14), "20" }));
    test::runMainLoopUntil([] { return false; }, 300ms);
    EXPECT_TRUE(gtk_widget_get_visible(button)) << "over the button itself the pointer is still over the popup";
    ASSERT_TRUE(test::xdotool({ "mousemove", "5", "5" }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !gtk_widget_get_visible(button); }, 20s)) << "the pointer left the popup";

    // Closing the popup and the app leaves nothing behind: the window takes its button along.
    app.closeApp();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !app.window().isVisible(); }, 20s));
}

TEST_F(EditButtonTest, AWindowWithItsOwnTitleBarResizesFromItsEdgesAndCorners)
{
    defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    auto appId = host::newAppOfKind("anything");
    ASSERT_TRUE(appId);
    auto& app = *host::AppControllers::shared().appController(*appId);
    app.startApp();
    app.showApp({ 500, 400 });
    test::writeFile(app.folder() / "index.html", kCornerPage);
    app.reloadApp();
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return app.window().isVisible() && test::evaluateInPage(app.webView().view(), "document.getElementById('corner') ? 1 : 0") == "1";
    }, 30s)) << "the page never showed";
    ASSERT_TRUE(gtk_window_get_titlebar(GTK_WINDOW(toplevelOf(app.window()))));
    // The page's corner control, under the title bar.
    int contentX = 0, pageTop = 0;
    gtk_widget_translate_coordinates(gtk_bin_get_child(GTK_BIN(toplevelOf(app.window()))), toplevelOf(app.window()), 0, 0, &contentX, &pageTop);
    ASSERT_GT(pageTop, 20);

    // Where the press lands, measured from the window's right or bottom edge
    // when negative; the drag; what it does to the window's place and size.
    struct Case {
        const char* name;
        int x, y;
        int dx, dy;
        test::XGeometry change;
    };
    const std::vector<Case> cases = {
        { "right edge", -2, 150, 40, 0, { 0, 0, 40, 0 } },
        { "bottom edge", 200, -2, 0, 40, { 0, 0, 0, 40 } },
        { "left edge", 1, 150, -30, 0, { -30, 0, 30, 0 } },
        { "top edge, over the title bar", 200, 1, 0, -30, { 0, -30, 0, 30 } },
        { "bottom-right corner", -2, -2, 30, 30, { 0, 0, 30, 30 } },
        { "right edge, over the page's corner control", -2, pageTop + 20, 30, 0, { 0, 0, 30, 0 } },
    };
    auto window = app.window().windowNumber();
    for (const auto& c : cases) {
        auto before = test::geometryOf(window);
        int x = before.x + (c.x < 0 ? before.width + c.x : c.x);
        int y = before.y + (c.y < 0 ? before.height + c.y : c.y);
        // A person's drag, in steps; the window hears the press while the
        // button is still down, as the loop runs meanwhile.
        test::outputWhileLooping({ "xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1",
            "sleep", "0.3", "mousemove", "--", std::to_string(x + c.dx / 2), std::to_string(y + c.dy / 2), "sleep", "0.2", "mousemove",
            "--", std::to_string(x + c.dx), std::to_string(y + c.dy), "sleep", "0.3", "mouseup", "1" });
        const test::XGeometry expected { before.x + c.change.x, before.y + c.change.y, before.width + c.change.width,
            before.height + c.change.height };
        EXPECT_TRUE(test::runMainLoopUntil([&] { return test::geometryOf(window) == expected; }, 5s))
            << c.name << ": from " << before << " to " << test::geometryOf(window) << ", not " << expected;
    }
    EXPECT_EQ(test::evaluateInPage(app.webView().view(), "window.cornerClicks || 0"), "0") << "a grip's press reached the page";
}

} // namespace
