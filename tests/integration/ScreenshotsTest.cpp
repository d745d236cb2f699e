#include "bridge/BridgeDispatcher.h"
#include "core/Process.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/ActivityJournal.h"
#include "support/TestFiles.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

struct ScreenshotsPageTest : testing::Test, test::DesktopEnvironment {
    ScreenshotsPageTest()
        : DesktopEnvironment("app.zelkai.ScreenshotsTest", R"({"CFBundleIdentifier":"app.zelkai.ScreenshotsTest","CFBundleDisplayName":"ZelkAI"})")
    {
        kind.id = "anything";
        bridge::installBridge();
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    std::string evaluate(host::ZelkWebView& view, const std::string& script)
    {
        return test::evaluateInPage(view.view(), script);
    }

    registry::ZelkAIApps::Kind kind;
};

TEST_F(ScreenshotsPageTest, ACheckPictureIsAValidPNGAndAScreenshotReachesThePageAsACopy)
{
    auto folder = home.path() / "apps" / "shots";
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><html><body style="background: #2a6">
<h1>Shots</h1><script>
window.shots = [];
addEventListener('zelk:screenshot', (event) => window.shots.push(event.detail));
zelk.ready();
</script></body></html>)HTML");
    host::ExperienceSettings("shots").saveAppSettings({ { "screenshots", "on" } });
    Controller controller(folder, Controller::Style::Window, kind, "shots");
    controller.clearWebCache();
    controller.window().show();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << "the page never became ready";

    // The page check's picture.
    std::optional<host::CheckResult> check;
    controller.snapshotWebView(controller.webView(), [&](core::Result<std::string> png) {
        controller.writeCheckScreenshot(png.has_value() ? std::optional(png.value()) : std::nullopt, true, {},
            [&](host::CheckResult result) { check = std::move(result); });
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return check.has_value(); }, 20s));
    ASSERT_TRUE(check->screenshot.has_value());
    EXPECT_EQ(*check->screenshot, folder / ".support" / "screenshot.png");
    core::ProcessOptions pngcheck;
    pngcheck.arguments = { "pngcheck", "-q", check->screenshot->string() };
    auto valid = core::runProcess(pngcheck);
    ASSERT_TRUE(valid.has_value()) << valid.error().message();
    EXPECT_TRUE(valid.value().succeeded()) << valid.value().standardOutput;

    // That picture, saved as the person's screenshot, delivered to the app.
    auto source = home.path() / "Pictures" / "Screenshots" / "Screenshot from 2026-12-12 12-53-43.png";
    std::filesystem::create_directories(source.parent_path());
    std::filesystem::copy_file(*check->screenshot, source);
    int width = 0, height = 0;
    ASSERT_NE(gdk_pixbuf_get_file_info(source.c_str(), &width, &height), nullptr);
    auto taken = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'797'080'023'789));
    controller.deliverScreenshot(source, taken);

    ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller.webView(), "window.shots.length") == "1"; }, 20s));
    auto detail = nlohmann::json::parse(evaluate(controller.webView(), "window.shots[0]"));
    EXPECT_EQ(detail,
        (nlohmann::json {
            { "id", "1797080023789.png" },
            { "src", ".support/screenshots/1797080023789.png" },
            { "width", width },
            { "height", height },
            { "takenAt", "2026-12-12T12:53:43Z" },
            { "name", "Screenshot from 2026-12-12 12-53-43.png" },
        }));
    EXPECT_GT(width, 0);
    EXPECT_EQ(test::readFile(folder / ".support" / "screenshots" / "1797080023789.png"), test::readFile(source));
    // The page may load its copy by the path it was given.
    auto loaded = "new Promise((done) => { const image = new Image(); image.onload = () => done(image.naturalWidth);"
                  " image.onerror = () => done(-1); image.src = " + detail["src"].dump() + "; })";
    auto naturalWidth = test::answerOf([&](test::Completion done) {
        controller.webView().view().callAsyncFunction(std::string("return await ") + loaded + ";", "{}", std::move(done));
    });
    ASSERT_TRUE(naturalWidth.has_value());
    EXPECT_EQ(naturalWidth->has_value() ? naturalWidth->value() : naturalWidth->error().message(), std::to_string(width));
    auto journal = registry::ActivityJournal::shared().readActivity(controller, 1);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0]["text"], "Got a screenshot: Screenshot from 2026-12-12 12-53-43.png");
}

} // namespace
