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
std::string page(const std::string& body, const std::string& title = "page")
{
    return "<!doctype html><html><head><title>" + title + "</title><style>:root { --ink: rgb(1, 2, 3); } body { margin: 0; color: var(--ink); "
           "font-size: 14px; }</style></head><body>"
        + body + "<script>zelk.ready();</script></body></html>";
}

// Reloads the app with the page and waits until that page is the ready one.
bool reloadWith(Controller& controller, const std::filesystem::path& folder, const std::string& body, const std::string& title)
{
    test::writeFile(folder / "index.html", page(body, title));
    controller.reloadApp();
    return test::runMainLoopUntil([&] {
        return controller.pageReady() && test::evaluateInPage(controller.webView().view(), "document.title") == "\"" + title + "\"";
    }, 30s);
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
    std::vector<std::string> findings(Controller& controller, const std::string& body, const std::string& name)
    {
        EXPECT_TRUE(reloadWith(controller, folder, body, name)) << "the page never became ready";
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
        { "svgs", "<i class=\"icon\"><svg width=\"24\" height=\"24\"><path d=\"" + iconPath
                + "\"/></svg></i><span id=\"hand\"><svg width=\"24\" height=\"24\"><path d=\"M0 0L5 5\"/></svg></span>",
            { "SVG drawn by the page instead of an icon from .support/icons (span#hand > svg)" } },
        { "blank", R"(<div class="m-icon" style="--icon: url(.support/icons/nosuchicon.svg); width: 16px; height: 16px"></div>
            <img src="img/logo.png" width="10" height="10">)",
            { "Icon shown blank (no such icon): .support/icons/nosuchicon.svg. Use a name from .support/icons/INDEX.txt as "
              "`.support/icons/<name>.svg`",
                "Picture shown blank (no such file): img/logo.png" } },
        { "clean", "<p>plain text</p>", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(findings(controller, c.body, c.name), c.warnings) << c.name;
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

    controller.endTest();
    controller.tearDown();
}

} // namespace
