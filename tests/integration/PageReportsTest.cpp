#include "bridge/BridgeDispatcher.h"
#include "core/Base64.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/IconSet.h"
#include "host/PageReports.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/gtk/GtkWindowBackend.h"
#include "support/TestFiles.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// Every page takes its text colour and size from a token, so only what a case
// adds is a finding; it says it is UTF-8, else it is read as Latin-1.
std::string page(const std::string& body, const std::string& title = "page")
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title><style>:root { --ink: rgb(1, 2, 3); } body { margin: 0; color: var(--ink); "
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

// What the window shows on the screen now, overlay included; null when it cannot be read.
// Where the window's content sits in the window, below a title bar of the program's own.
GdkRectangle contentBox(platform::gtk::GtkWindowBackend& backend)
{
    GdkRectangle box {};
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(backend.widget())))
        gtk_widget_get_allocation(child, &box);
    return box;
}

// What the window's content shows.
GdkPixbuf* windowPicture(platform::Window& window)
{
    auto* backend = dynamic_cast<platform::gtk::GtkWindowBackend*>(&window);
    GdkWindow* surface = backend ? gtk_widget_get_window(backend->widget()) : nullptr;
    if (!surface)
        return nullptr;
    auto box = contentBox(*backend);
    return gdk_pixbuf_get_from_window(surface, box.x, box.y, box.width, box.height);
}

// Where the window's content starts on the screen (origin top left).
std::pair<int, int> contentOrigin(platform::Window& window)
{
    auto* backend = dynamic_cast<platform::gtk::GtkWindowBackend*>(&window);
    GdkWindow* surface = backend ? gtk_widget_get_window(backend->widget()) : nullptr;
    int x = 0;
    int y = 0;
    if (surface) {
        gdk_window_get_origin(surface, &x, &y);
        auto box = contentBox(*backend);
        x += box.x;
        y += box.y;
    }
    return { x, y };
}

// The red, green and blue of a pixel.
std::array<int, 3> pixelAt(GdkPixbuf* picture, int x, int y)
{
    const guchar* pixel = gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) + x * gdk_pixbuf_get_n_channels(picture);
    return { pixel[0], pixel[1], pixel[2] };
}

// An app with one item, 7, that its preview page shows.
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

struct PageReportsTest : testing::Test, test::DesktopEnvironment {
    PageReportsTest()
        : DesktopEnvironment("app.zelkai.PageReportsTest", R"({"CFBundleIdentifier":"app.zelkai.PageReportsTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        kind.id = "probed";
        kind.name = "Probed";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<OneItemApp>(controller, id); };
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
    // A page lays itself out only in a window on screen.
    controller.startApp();
    controller.showApp({ 200, 200 });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.window().isVisible() && controller.pageReady(); }, 30s));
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
        { "emoji", R"(<p>Done 🎉</p>)", { "emoji used as an icon (use .support/icons): emoji (p)" } },
        { "clean", "<p>plain text</p>", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(findings(controller, c.body, c.name), c.warnings) << c.name;
    controller.tearDown();
}

TEST_F(PageReportsTest, AReportShowsTheWindowsAtOnePixelPerPointAndTheWorkOverlaySitsOnTheCard)
{
    test::writeFile(folder / "index.html", page("<p>plain text</p>"));
    test::writeFile(folder / "preview.html", page(R"J(<p style="color: rgb(18, 52, 86)">seven</p>)J", "preview"));
    test::writeFile(folder / "app.json", R"({"width":400,"height":300})");
    Controller controller(folder, Controller::Style::Window, kind, "probed");
    controller.armTest(std::nullopt);
    std::optional<host::CheckResult> checked;
    controller.checkPage(false, true, { 0, 0, 0, 0 }, [&](host::CheckResult result) { checked = std::move(result); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return checked.has_value(); }, 30s)) << "the check never answered";
    ASSERT_TRUE(checked->loaded);

    auto report = [&] {
        std::optional<std::pair<nlohmann::json, bool>> answer;
        controller.probePage(true, {}, [&](nlohmann::json content, bool isError) { answer.emplace(content, isError); });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return answer.has_value(); }, 30s)) << "the report never came";
        return answer.value_or(std::pair { nlohmann::json::array(), true });
    };
    auto pictureWidth = [](const nlohmann::json& image) {
        auto png = core::decodeBase64(image["data"].get<std::string>());
        return png ? pngWidth(*png) : 0;
    };

    // The window alone.
    auto [content, isError] = report();
    EXPECT_FALSE(isError);
    ASSERT_EQ(content.size(), 3u);
    auto summary = nlohmann::json::parse(content[0]["text"].get<std::string>());
    EXPECT_EQ(summary["design"], nlohmann::json { "ok" });
    EXPECT_EQ(summary["windowOpen"], true);
    EXPECT_EQ(summary["screen"]["window"]["width"], static_cast<int>(controller.window().frame().width));
    EXPECT_EQ(content[1]["text"], "Main window:");
    EXPECT_EQ(content[2]["mimeType"], "image/png");
    EXPECT_EQ(std::to_string(pictureWidth(content[2])), test::evaluateInPage(controller.webView().view(), "innerWidth"));

    // Part of the view: the picture has the area's size.
    std::optional<core::Result<std::string>> part;
    controller.webView().view().snapshotArea({ 10, 20, 120, 80 }, [&](core::Result<std::string> picture) { part = picture; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return part.has_value(); }, 20s));
    ASSERT_TRUE(part->has_value()) << part->error().message();
    EXPECT_EQ(pngWidth(part->value()), 120);

    // With the preview open, its findings follow the window's and its picture the window's.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.previewReady(); }, 30s)) << "the preview page never became ready";
    controller.showPreview(7, { 0, 0, 400, 40 });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.previewPanel().window().isVisible(); }, 20s)) << "no preview";
    std::tie(content, isError) = report();
    ASSERT_EQ(content.size(), 5u);
    summary = nlohmann::json::parse(content[0]["text"].get<std::string>());
    EXPECT_EQ(summary["design"], nlohmann::json { "[preview] color not from a token: rgb(18, 52, 86) (p)" });
    EXPECT_EQ(summary["previewOpen"], true);
    EXPECT_EQ(content[3]["text"], "Preview window:");
    EXPECT_EQ(std::to_string(pictureWidth(content[4])), test::evaluateInPage(controller.previewWebView().view(), "innerWidth"));
    controller.hidePreview();

    // The work overlay: over the marked card, then, on a painted body, over the whole window.
    int pages = 0;
    auto overlayAt = [&](const std::string& body, const platform::Rect& dim) {
        EXPECT_TRUE(reloadWith(controller, folder, body, "surface " + std::to_string(++pages)));
        controller.updateWorkOverlay();
        EXPECT_TRUE(test::runMainLoopUntil([&] {
            auto shown = controller.window().workOverlay();
            return shown && shown->dim == dim;
        }, 20s)) << body;
        auto shown = controller.window().workOverlay();
        return shown.value_or(platform::Window::WorkOverlay {});
    };
    controller.setWorkLabel("Adding a list");
    auto card = overlayAt(R"(<div data-zelk-surface style="position: absolute; left: 20px; top: 40px; width: 300px; height: 200px; border-radius: 12px; background: white"></div>
        <script>window.clicks = 0; addEventListener("mousedown", () => clicks++);</script>)",
        { 20, 40, 300, 200 });
    EXPECT_EQ(card.radius, 12);
    EXPECT_EQ(card.text, "Claude is testing a change  \u00B7  Adding a list");
    EXPECT_EQ(card.pill.height, 28);
    EXPECT_NEAR(card.pill.x + card.pill.width / 2, 170, 1);
    EXPECT_NEAR(card.pill.y, 126, 1);

    // What a person sees: the card dimmed, the page around it not, the pill dark in the card's middle.
    test::runMainLoopUntil([] { return false; }, 500ms);
    GdkPixbuf* picture = windowPicture(controller.window());
    ASSERT_TRUE(picture);
    // PAGE_REPORTS_PICTURE names a file to keep the picture in, for a look.
    if (const char* keep = g_getenv("PAGE_REPORTS_PICTURE"))
        gdk_pixbuf_save(picture, keep, "png", nullptr, nullptr);
    auto inCard = pixelAt(picture, 40, 60);
    auto besideCard = pixelAt(picture, 360, 60);
    auto inPill = pixelAt(picture, static_cast<int>(card.pill.x + 6), 140);
    g_object_unref(picture);
    EXPECT_LT(inCard[0], besideCard[0] - 20) << "the card is not dimmed";
    EXPECT_GT(inCard[0], 150) << "the card is too dark";
    EXPECT_LT(inPill[0], 80) << "no dark pill";

    // A click on the dim reaches the page; one on the pill opens the main window.
    int opened = 0;
    host::HostServices::shared().showMainWindow = [&] { ++opened; };
    auto [left, top] = contentOrigin(controller.window());
    auto clickAt = [&](int x, int y) {
        EXPECT_TRUE(test::xdotool({ "mousemove", "--sync", std::to_string(left + x), std::to_string(top + y), "click", "1" }));
        test::runMainLoopUntil([] { return false; }, 300ms);
    };
    clickAt(40, 60);
    EXPECT_EQ(test::evaluateInPage(controller.webView().view(), "clicks"), "1");
    EXPECT_EQ(opened, 0);
    clickAt(170, 140);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return opened == 1; }, 5s)) << "the pill took no click";
    EXPECT_EQ(test::evaluateInPage(controller.webView().view(), "clicks"), "1");
    host::HostServices::shared().showMainWindow = nullptr;

    auto frame = controller.window().frame();
    overlayAt(R"J(<style>body { background: rgb(250, 250, 250); }</style><div style="width: 300px; height: 200px; background: var(--ink)"></div>)J",
        { 0, 0, frame.width, frame.height });
    controller.closeApp();
    EXPECT_FALSE(controller.window().workOverlay());
    controller.endTest();
    controller.tearDown();
}

} // namespace
