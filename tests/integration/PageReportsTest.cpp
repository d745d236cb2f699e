#include "bridge/BridgeDispatcher.h"
#include "core/Base64.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/IconSet.h"
#include "host/PageReports.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/TestFiles.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// Every page takes its text colour and size from a token, so only what a case
// adds is a finding.
std::string page(const std::string& body)
{
    return "<!doctype html><html><head><style>:root { --ink: rgb(1, 2, 3); } body { margin: 0; color: var(--ink); "
           "font-size: 14px; }</style></head><body>"
        + body + "<script>zelk.ready();</script></body></html>";
}

// The width of a PNG in pixels; 0 when it is no picture.
int pngWidth(const std::string& png)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    int width = 0;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr)
        && gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader))
            width = gdk_pixbuf_get_width(picture);
    }
    g_object_unref(loader);
    return width;
}

struct PageReportsTest : testing::Test, test::DesktopEnvironment {
    PageReportsTest()
        : DesktopEnvironment("app.zelkai.PageReportsTest", R"({"CFBundleIdentifier":"app.zelkai.PageReportsTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        kind.id = "probed";
        kind.name = "Probed";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<host::ExperienceApp>(controller, id); };
        bridge::installBridge();
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // Loads the page into the running app and answers its design findings.
    std::vector<std::string> findings(Controller& controller, const std::string& html)
    {
        test::writeFile(folder / "index.html", html);
        controller.reloadApp();
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << "the page never became ready";
        std::optional<std::vector<std::string>> warnings;
        controller.runDesignProbe(controller.webView(), [&](std::vector<std::string> found) { warnings = std::move(found); });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return warnings.has_value(); }, 20s)) << "the probe never answered";
        return warnings.value_or(std::vector<std::string> { "no answer" });
    }

    std::filesystem::path folder = home.path() / "apps" / "probed";
    registry::ZelkAIApps::Kind kind;
};

TEST_F(PageReportsTest, TheProbeFindsWhatBreaksTheDesignRulesInARealPage)
{
    test::writeFile(folder / "index.html", page(""));
    test::writeFile(folder / "app.json", R"({"width":400,"height":300})");
    Controller controller(folder, Controller::Style::Window, kind, "probed");
    const auto& iconPaths = host::IconSet::shared().nativeIconPaths();
    ASSERT_FALSE(iconPaths.empty());
    const std::string iconPath = *iconPaths.begin();

    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        { "colours", R"J(<p class="tok">token</p><p id="c1" style="color: rgb(18, 52, 86)">a</p>
            <p id="c2" style="color: rgb(18, 52, 86)">b</p><p id="c3" style="color: rgb(18, 52, 86)">c</p>
            <p id="c4" style="color: rgb(18, 52, 86)">d</p>)J",
            { "color not from a token: rgb(18, 52, 86) (p#c1, p#c2, p#c3, …)" } },
        { "svgs", "<i class=\"icon\"><svg width=\"24\" height=\"24\"><path d=\"" + iconPath
                + "\"/></svg></i><span id=\"hand\"><svg width=\"24\" height=\"24\"><path d=\"M0 0L5 5\"/></svg></span>",
            { "SVG drawn by the page instead of an icon from .support/icons (span#hand > svg)" } },
        { "blank", R"(<div class="m-icon" style="--icon: url(.support/icons/nosuchicon.svg); width: 16px; height: 16px"></div>
            <img src="img/logo.png" width="10" height="10">)",
            { "Icon shown blank (no such icon): .support/icons/nosuchicon.svg. Use a name from .support/icons/INDEX.txt as "
              "`.support/icons/<name>.svg`",
                "Picture shown blank (no such file): img/logo.png" } },
        { "emoji", R"(<p>Done 🎉</p>)", { "emoji used as an icon (use .support/icons) (p)" } },
        { "clean", "<p>plain text</p>", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(findings(controller, page(c.body)), c.warnings) << c.name;
}

TEST_F(PageReportsTest, AReportShowsTheWindowAtOnePixelPerPoint)
{
    test::writeFile(folder / "index.html", page("<p>plain text</p>"));
    test::writeFile(folder / "app.json", R"({"width":400,"height":300})");
    Controller controller(folder, Controller::Style::Window, kind, "probed");
    controller.armTest(std::nullopt);
    std::optional<host::CheckResult> checked;
    controller.checkPage(false, true, { 0, 0, 0, 0 }, [&](host::CheckResult result) { checked = std::move(result); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return checked.has_value(); }, 30s)) << "the check never answered";
    ASSERT_TRUE(checked->loaded);

    std::optional<std::pair<nlohmann::json, bool>> report;
    controller.probePage(true, {}, [&](nlohmann::json content, bool isError) { report.emplace(content, isError); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return report.has_value(); }, 30s)) << "the report never came";
    EXPECT_FALSE(report->second);
    const auto& content = report->first;
    ASSERT_EQ(content.size(), 3u);
    auto summary = nlohmann::json::parse(content[0]["text"].get<std::string>());
    EXPECT_EQ(summary["design"], nlohmann::json { "ok" });
    EXPECT_EQ(summary["windowOpen"], true);
    EXPECT_EQ(summary["screen"]["window"]["width"], static_cast<int>(controller.window().frame().width));
    EXPECT_EQ(content[1]["text"], "Main window:");
    EXPECT_EQ(content[2]["mimeType"], "image/png");
    auto png = core::decodeBase64(content[2]["data"].get<std::string>());
    ASSERT_TRUE(png);
    auto viewWidth = test::evaluateInPage(controller.webView().view(), "innerWidth");
    EXPECT_EQ(std::to_string(pngWidth(*png)), viewWidth);

    // Part of the view: the picture has the area's size.
    std::optional<core::Result<std::string>> part;
    controller.webView().view().snapshotArea({ 10, 20, 120, 80 }, [&](core::Result<std::string> picture) { part = picture; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return part.has_value(); }, 20s));
    ASSERT_TRUE(part->has_value()) << part->error().message();
    EXPECT_EQ(pngWidth(part->value()), 120);

    // The work overlay: over the marked card, then, on a painted body, over the whole window.
    auto overlayAt = [&](const std::string& body, const platform::Rect& dim) {
        test::writeFile(folder / "index.html", page(body));
        controller.reloadApp();
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s));
        controller.updateWorkOverlay();
        EXPECT_TRUE(test::runMainLoopUntil([&] {
            auto shown = controller.window().workOverlay();
            return shown && shown->dim == dim;
        }, 20s)) << body;
        auto shown = controller.window().workOverlay();
        return shown.value_or(platform::Window::WorkOverlay {});
    };
    controller.setWorkLabel("Adding a list");
    auto card = overlayAt(R"(<div data-zelk-surface style="position: absolute; left: 20px; top: 40px; width: 300px; height: 200px; border-radius: 12px"></div>)",
        { 20, 40, 300, 200 });
    EXPECT_EQ(card.radius, 12);
    EXPECT_EQ(card.text, "Claude is testing a change  \u00B7  Adding a list");
    EXPECT_EQ(card.pill.height, 28);
    EXPECT_NEAR(card.pill.x + card.pill.width / 2, 170, 1);
    EXPECT_NEAR(card.pill.y, 126, 1);
    auto frame = controller.window().frame();
    overlayAt(R"J(<style>body { background: rgb(250, 250, 250); }</style><div style="width: 300px; height: 200px; background: var(--ink)"></div>)J",
        { 0, 0, frame.width, frame.height });
    controller.closeApp();
    EXPECT_FALSE(controller.window().workOverlay());
    controller.endTest();
    controller.tearDown();
}

} // namespace
