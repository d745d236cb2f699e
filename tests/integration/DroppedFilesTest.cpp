#include "bridge/BridgeDispatcher.h"
#include "files/FilesFamily.h"
#include "files/PageFileAccess.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/gtk/GtkWindowBackend.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <glib.h>
#include <gtk/gtk.h>

#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// A page that keeps what the host tells it of a drop, and takes the drop
// itself so that it stays where it is.
constexpr const char* kPage = R"HTML(<!doctype html><html><body style="margin:0;height:100vh">
<script>
window.drops = [];
window.addEventListener('zelk:drop', (event) => window.drops.push(event.detail));
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => { event.preventDefault(); window.pageSawDrop = true; });
zelk.ready();
</script></body></html>)HTML";

// Another program's window offers two files to drag; the app's window takes them.
struct DroppedFilesTest : testing::Test, test::DesktopEnvironment {
    DroppedFilesTest()
        : DesktopEnvironment("app.zelkai.DropTest", R"({"CFBundleIdentifier":"app.zelkai.DropTest","CFBundleDisplayName":"ZelkAI"})")
    {
        kind.id = "sample";
        kind.name = "Sample";
        bridge::installBridge();
        files::installFilesFamily(bridge::BridgeDispatcher::shared());
        files::installPageFileAccess();
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        report = home.home() / "Documents" / "report.txt";
        test::writeFile(report, "quarterly numbers");
        test::writeFile(home.home() / "Documents" / "photo.png", "not really a picture");
        helperLog = home.path() / "source.log";
        std::string photo = (home.home() / "Documents" / "photo.png").string();
        gchar* argv[] = { const_cast<gchar*>(ZELKAI_ENTRY_HELPER), const_cast<gchar*>(helperLog.c_str()),
            const_cast<gchar*>("drag"), const_cast<gchar*>(report.c_str()), photo.data(), nullptr };
        ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &helper, nullptr));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !helperLines("focus").empty(); })) << "the source window never came up";
        // Found by the window the helper itself names, never by a search.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !test::helperWindow(helperLog).empty(); })) << "the source window was never mapped";
        helperWindow = test::helperWindow(helperLog);
    }

    void TearDown() override { test::endProgram(helper); }

    std::vector<std::string> helperLines(const std::string& prefix) { return test::helperLines(helperLog, prefix); }

    registry::ZelkAIApps::Kind kind;
    GPid helper = 0;
    std::filesystem::path helperLog, report;
    std::string helperWindow;
};

TEST_F(DroppedFilesTest, FilesDraggedFromAnotherProgramReachThePageAsFilesItMayRead)
{
    auto folder = home.path() / "apps" / "dropper";
    test::writeFile(folder / "index.html", kPage);
    test::writeFile(folder / "app.json", R"({"width": 400, "height": 300})");
    Controller controller(folder, Controller::Style::Window, kind, "dropper");
    controller.startApp();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << "the page never got ready";
    controller.showApp({ 700, 500 });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.window().isVisible(); }));
    auto window = std::to_string(controller.window().windowNumber());
    // The page starts below the window's own title bar.
    int top = 0;
    if (auto* backend = dynamic_cast<platform::gtk::GtkWindowBackend*>(&controller.window()))
        if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(backend->widget()))) {
            GtkAllocation box {};
            gtk_widget_get_allocation(content, &box);
            top = box.y;
        }

    // The person drags the files out of the other program and lets go over the page.
    test::outputWhileLooping({ "xdotool", "mousemove", "--window", helperWindow, "60", "60", "mousedown", "1", "sleep", "0.2",
        "mousemove", "--window", helperWindow, "90", "80", "sleep", "0.2", "mousemove", "--window", window, "150",
        std::to_string(120 + top), "sleep", "0.3", "mousemove", "--window", window, "160", std::to_string(130 + top), "sleep", "0.3",
        "mouseup", "1" });
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return test::evaluateInPage(controller.webView().view(), "window.drops.length") != "0";
    })) << "the page never heard of the drop; the source says: " << helperLines("dragged").size();

    auto drop = test::awaitedValueInPage(controller.webView().view(), "window.drops[0]");
    ASSERT_EQ(drop["files"].size(), 2u) << drop.dump();
    EXPECT_EQ(drop["files"][0]["name"], "report.txt");
    EXPECT_EQ(drop["files"][1]["name"], "photo.png");
    EXPECT_FALSE(drop["files"][0].contains("path")) << "the path only with Full access";
    EXPECT_NEAR(drop["x"].get<double>(), 160, 2);
    EXPECT_NEAR(drop["y"].get<double>(), 130, 2);
    EXPECT_EQ(test::evaluateInPage(controller.webView().view(), "window.pageSawDrop === true"), "true") << "the page had the drop too";
    // Dropped, the file is the app's to read by its id.
    auto id = drop["files"][0]["id"].get<std::string>();
    EXPECT_EQ(test::awaitedValueInPage(controller.webView().view(), "zelk.files.read('" + id + "')"), "quarterly numbers");
}

} // namespace
