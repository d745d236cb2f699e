#include "builder/DraftPictures.h"
#include "builder/PageShot.h"
#include "builder/PlanDiagram.h"
#include "core/Base64.h"
#include "core/Process.h"
#include "integration/DesktopFixture.h"
#include "integration/LoopbackServer.h"
#include "support/TestFiles.h"

#include <atomic>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Stands for the chat page: keeps the planDiagram calls.
class RecordingPage final : public builder::PlanDiagramPage {
public:
    void callPlanDiagram(std::string_view method, const nlohmann::json& argument) override
    {
        calls.push_back({ std::string(method), argument });
    }
    bool prefersDarkAppearance() const override { return dark; }

    std::vector<std::pair<std::string, nlohmann::json>> calls;
    bool dark = false;
    core::WeakPtrFactory<builder::PlanDiagramPage> weakFactory { this };
};


struct PlanPicturesTest : testing::Test, test::DesktopEnvironment {
    PlanPicturesTest()
        : DesktopEnvironment("app.zelkai.PlanPicturesTest", R"({"CFBundleIdentifier":"app.zelkai.PlanPicturesTest","CFBundleDisplayName":"ZelkAI"})")
    {
        defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
        defaults.set("ZelkAICurrentApp", "notes");
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // The draft picture message for the draft `version` of the folder, once it came.
    nlohmann::json draftPicture(const std::string& version)
    {
        page.calls.clear();
        builder::sendDraftPicture(folder, version, "", version, page.weakFactory.makeWeakPtr());
        EXPECT_TRUE(test::runMainLoopUntil([&] { return !page.calls.empty(); }, 30s)) << "no answer for " << version;
        return page.calls.empty() ? nlohmann::json() : page.calls.back().second;
    }

    void writeDraft(const std::string& version, const std::string& html)
    {
        test::writeFile(folder / ".support" / (version.empty() ? "draft.html" : "draft-" + version + ".html"), html);
    }

    fs::path folder = home.path() / "apps" / "drafts";
    RecordingPage page;
};

// The red, green and blue of a PNG's top-left pixel.
std::vector<int> cornerColour(const std::string& png)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    std::vector<int> colour;
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
        const guchar* pixel = gdk_pixbuf_read_pixels(pixbuf);
        colour = { pixel[0], pixel[1], pixel[2] };
    }
    g_object_unref(loader);
    return colour;
}

std::string bodyOf(int width, int height)
{
    return "<!doctype html><html><head><style>html, body { margin: 0; } body { width: " + std::to_string(width)
        + "px; height: " + std::to_string(height) + "px; background: #2a6; }</style></head><body></body></html>";
}

TEST_F(PlanPicturesTest, DraftsAreDrawnAtTheirBodysSizeClampedAndThenReadBack)
{
    struct Case {
        const char* version;
        std::string html;
        double width, height;
    };
    const Case cases[] = {
        { "1", bodyOf(200, 150), 320, 240 },
        { "2", bodyOf(2000, 1400), 1600, 1000 },
        { "3", bodyOf(900, 600), 900, 600 },
        // A frameset's body element is the frameset, as large as the view.
        { "4", "<!doctype html><html><frameset rows=\"*\"><frame src=\"about:blank\"></frameset></html>", 1280, 800 },
    };
    for (const auto& c : cases) {
        writeDraft(c.version, c.html);
        auto message = draftPicture(c.version);
        EXPECT_EQ(message["width"], c.width) << c.version;
        EXPECT_EQ(message["height"], c.height) << c.version;
        auto stored = test::readFile(folder / ".support" / ("draft-" + std::string(c.version) + ".png"));
        EXPECT_EQ(builder::pngPixelSize(stored), std::make_pair(c.width, c.height)) << c.version;
        EXPECT_EQ(message["image"], "data:image/png;base64," + core::encodeBase64(stored)) << c.version;
    }
    EXPECT_EQ(builder::PageShot::liveCount(), 0u);

    // The stored picture answers at once, without a view.
    page.calls.clear();
    builder::sendDraftPicture(folder, "3", "", "3", page.weakFactory.makeWeakPtr());
    ASSERT_EQ(page.calls.size(), 1u);
    EXPECT_EQ(builder::PageShot::liveCount(), 0u);
    EXPECT_EQ(page.calls[0].second["width"], 900);

    // A page touched since is drawn again.
    fs::last_write_time(folder / ".support/draft-3.html", fs::last_write_time(folder / ".support/draft-3.png") + 2s);
    page.calls.clear();
    builder::sendDraftPicture(folder, "3", "", "3", page.weakFactory.makeWeakPtr());
    EXPECT_TRUE(page.calls.empty());
    EXPECT_EQ(builder::PageShot::liveCount(), 1u);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !page.calls.empty(); }, 30s));

    // Missing, and a version that names no frozen draft.
    EXPECT_EQ(draftPicture("99"), nlohmann::json({ { "piece", "" }, { "version", "99" }, { "image", nullptr }, { "width", 0 }, { "height", 0 } }));
    writeDraft("", bodyOf(700, 500));
    auto live = draftPicture("abc");
    EXPECT_EQ(live["version"], "abc");
    EXPECT_EQ(live["width"], 700);
    EXPECT_TRUE(fs::exists(folder / ".support/draft.png"));
}

TEST_F(PlanPicturesTest, ADraftsScriptsNeverRunAndItReachesNoServer)
{
    test::LoopbackServer server;
    writeDraft("5", "<!doctype html><html><head><style>html, body { margin: 0; } body { width: 500px; height: 400px; }</style>"
                    "<link rel=\"stylesheet\" href=\"" + server.address() + "/style.css\"></head><body>"
                    "<img src=\"" + server.address() + "/picture.png\">"
                    "<script>document.body.style.width = '1500px'; document.body.style.height = '900px';</script>"
                    "<img src=\"x\" onerror=\"document.body.style.width = '1400px'\"></body></html>");
    auto message = draftPicture("5");
    EXPECT_EQ(message["width"], 500);
    EXPECT_EQ(message["height"], 400);
    EXPECT_EQ(builder::pngPixelSize(test::readFile(folder / ".support/draft-5.png")), std::make_pair(500.0, 400.0));
    EXPECT_EQ(server.requests(), 0);

    // The program's style script still runs: the dark look darkens a page without colours of its own.
    writeDraft("7", "<!doctype html><html><body style=\"margin: 0; width: 400px; height: 300px\">Dark</body></html>");
    draftPicture("7");
    EXPECT_EQ(cornerColour(test::readFile(folder / ".support/draft-7.png")), std::vector<int>({ 255, 255, 255 }));
    page.dark = true;
    fs::last_write_time(folder / ".support/draft-7.html", fs::last_write_time(folder / ".support/draft-7.png") + 2s);
    draftPicture("7");
    auto dark = cornerColour(test::readFile(folder / ".support/draft-7.png"));
    ASSERT_EQ(dark.size(), 3u);
    EXPECT_LT(dark[0] + dark[1] + dark[2], 3 * 128);
}

TEST_F(PlanPicturesTest, ADraftThatFailsIsAnsweredWithoutAPictureAndACopiedPlanIsAPNGOnTheClipboard)
{
    // A folder where the page should be: it exists, but no page loads from it.
    fs::create_directories(folder / ".support/draft-6.html");
    auto failed = draftPicture("6");
    EXPECT_TRUE(failed["image"].is_null());
    EXPECT_EQ(builder::PageShot::liveCount(), 0u);
    EXPECT_FALSE(fs::exists(folder / ".support/draft-6.png"));

    page.calls.clear();
    builder::handlePlanMessage("planCapture", { { "html", "<div class=\"plan-shot\"><h1>Morning mail</h1></div>" }, { "how", "copy" } },
        page.weakFactory.makeWeakPtr());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !page.calls.empty(); }, 30s));
    EXPECT_EQ(page.calls[0], std::make_pair(std::string("captured"), nlohmann::json({ { "how", "copy" } })));

    auto reading = std::async(std::launch::async, [] {
        core::ProcessOptions options;
        options.arguments = { "xclip", "-o", "-selection", "clipboard", "-t", "image/png" };
        options.timeLimit = 10s;
        auto result = core::runProcess(options);
        return result.has_value() ? result.value().standardOutput : std::string();
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return reading.wait_for(0s) == std::future_status::ready; }, 20s));
    EXPECT_EQ(builder::pngPixelSize(reading.get()), std::make_pair(1080.0, 1350.0));
}

} // namespace
