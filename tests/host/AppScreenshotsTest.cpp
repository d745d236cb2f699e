#include "host/HostTestSupport.h"

#include "core/IsoDate.h"
#include "core/Process.h"
#include "host/AccessSwitches.h"
#include "host/AppScreenshots.h"
#include "host/AppFileAccess.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperiencePanel.h"
#include "registry/ActivityJournal.h"
#include "support/TestPictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using Controller = host::HTMLExperienceWindowController;
using test::fake;
using namespace std::chrono_literals;

// The program, not the app, is what may not read them.
constexpr const char* kFailure = "ZelkAI can't read your screenshots: make the folder they're saved in readable for your account";

// 2026-12-12T12:53:43.789Z
const std::chrono::system_clock::time_point kTaken { std::chrono::milliseconds(1'797'080'023'789) };

void writePNG(const std::filesystem::path& path, int width, int height)
{
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(image, 0x3366ccff);
    ASSERT_TRUE(gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(image);
}

// The detail of each "zelk:screenshot" the view was told, in order.
std::vector<nlohmann::json> screenshotEvents(host::ZelkWebView& view)
{
    static const std::string prefix = R"(window.dispatchEvent(new CustomEvent("zelk:screenshot", {detail: )";
    std::vector<nlohmann::json> details;
    for (const auto& script : fake(view).evaluatedScripts) {
        if (script.rfind(prefix, 0) != 0)
            continue;
        auto list = script.substr(prefix.size(), script.rfind("[0]}))") - prefix.size());
        details.push_back(nlohmann::json::parse(list).at(0));
    }
    return details;
}

struct ScreenshotsTest : testing::Test {
    ScreenshotsTest()
    {
        folder = env.home.path() / "apps" / "sample";
        test::writeFile(folder / "index.html", "<!doctype html><p>app</p>");
        shots = env.home.path() / "Pictures" / "Screenshots";
        std::filesystem::create_directories(shots);
        writePNG(shots / "Screenshot one.png", 7, 5);
    }

    std::unique_ptr<Controller> started()
    {
        auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "sample");
        controller->clearWebCache();
        env.loop.runUntilIdle();
        return controller;
    }

    void setSettings(std::map<std::string, std::string> settings)
    {
        settings["name"] = "Snaps";
        host::ExperienceSettings("sample").saveAppSettings(settings);
    }

    std::vector<nlohmann::json> journal(Controller& controller)
    {
        return registry::ActivityJournal::shared().readActivity(controller, 10);
    }

    std::filesystem::path copies() const { return folder / ".support" / "screenshots"; }

    test::TestEnvironment env;
    test::LogCapture log;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::filesystem::path folder;
    std::filesystem::path shots;
};

TEST_F(ScreenshotsTest, OnlyAnAppThatIsOnWithTheAccessGetsScreenshots)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        bool offForAll;
        bool delivered;
    };
    const Case cases[] = {
        { "on with access", { { "on", "on" }, { "screenshots", "on" } }, false, true },
        { "on unset counts as on", { { "screenshots", "on" } }, false, true },
        { "switched off", { { "on", "off" }, { "screenshots", "on" } }, false, false },
        { "no access", { { "on", "on" } }, false, false },
        { "access off", { { "on", "on" }, { "screenshots", "off" } }, false, false },
        { "off for all apps", { { "on", "on" }, { "screenshots", "on" } }, true, false },
    };
    auto controller = started();
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder / ".support");
        fake(controller->webView()).evaluatedScripts.clear();
        setSettings(c.settings);
        host::AccessSwitches::shared().setAccessOffForAll("screenshots", c.offForAll);
        controller->deliverScreenshot(shots / "Screenshot one.png", kTaken);
        EXPECT_EQ(std::filesystem::exists(copies() / "1797080023789.png"), c.delivered) << c.name;
        EXPECT_EQ(screenshotEvents(controller->webView()).size(), c.delivered ? 1u : 0u) << c.name;
        EXPECT_EQ(journal(*controller).size(), c.delivered ? 1u : 0u) << c.name;
    }
}

TEST_F(ScreenshotsTest, ACopyIsNamedByTheDateAndSentWithItsDetails)
{
    setSettings({ { "screenshots", "on" } });
    writePNG(shots / "Upper.PNG", 3, 2);
    writePNG(shots / "no extension", 4, 4);
    test::writeFile(shots / "broken.png", "not a picture");
    auto controller = started();

    struct Case {
        const char* source;
        std::chrono::system_clock::time_point date;
        const char* copy;
        int width, height;
    };
    const Case cases[] = {
        { "Screenshot one.png", kTaken, "1797080023789.png", 7, 5 },
        { "Upper.PNG", kTaken + 1ms, "1797080023790.png", 3, 2 },
        { "no extension", kTaken + 2ms, "1797080023791.png", 4, 4 },
        // Still delivered, without a size.
        { "broken.png", kTaken + 3ms, "1797080023792.png", 0, 0 },
        // Before 1970 the milliseconds are cut toward zero.
        { "Screenshot one.png", std::chrono::system_clock::time_point(-1500us), "-1.png", 7, 5 },
    };
    for (const auto& c : cases) {
        controller->deliverScreenshot(shots / c.source, c.date);
        ASSERT_TRUE(std::filesystem::exists(copies() / c.copy)) << c.source;
        EXPECT_EQ(test::readFile(copies() / c.copy), test::readFile(shots / c.source)) << c.source;
        auto events = screenshotEvents(controller->webView());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(),
            (nlohmann::json {
                { "id", c.copy },
                { "src", std::string(".support/screenshots/") + c.copy },
                { "width", c.width },
                { "height", c.height },
                { "takenAt", core::formatISO8601(c.date) },
                { "name", c.source },
            }))
            << c.source;
        auto entries = journal(*controller);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front().value("text", ""), std::string("Got a screenshot: ") + c.source);
        EXPECT_EQ(entries.front().value("kind", ""), "info");
        EXPECT_EQ(entries.front().value("by", ""), "brenthaw");
    }
    EXPECT_EQ(screenshotEvents(controller->webView()).front().value("takenAt", ""), "2026-12-12T12:53:43Z");
}

// Files the apps may reach, as the files subsystem would answer: one folder,
// and ids made in order.
class ReachableFolder final : public host::AppFileAccess {
public:
    explicit ReachableFolder(std::filesystem::path folder) : m_folder(std::move(folder)) { }
    bool isReachablePath(const host::HTMLExperienceWindowController&, const std::filesystem::path& file) const override
    {
        return file.parent_path() == m_folder;
    }
    std::optional<std::string> fileIdForURL(const host::HTMLExperienceWindowController&, const std::filesystem::path& file) const override
    {
        asked.push_back(file);
        return "f_" + std::to_string(asked.size());
    }
    mutable std::vector<std::filesystem::path> asked;

private:
    std::filesystem::path m_folder;
};

TEST_F(ScreenshotsTest, TheSourceFileHasAnIdOnlyForAnAppWithFilesThatMayReachIt)
{
    auto access = std::make_unique<ReachableFolder>(shots);
    auto* files = access.get();
    host::HostServices::shared().setFileAccess(std::move(access));
    std::filesystem::create_directories(env.home.path() / "Elsewhere");
    writePNG(env.home.path() / "Elsewhere" / "Other.png", 2, 2);
    auto controller = started();

    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        std::filesystem::path source;
        bool hasFile;
    };
    const Case cases[] = {
        { "files access, reachable", { { "screenshots", "on" }, { "files", "on" } }, shots / "Screenshot one.png", true },
        { "no files access", { { "screenshots", "on" } }, shots / "Screenshot one.png", false },
        { "files access off", { { "screenshots", "on" }, { "files", "off" } }, shots / "Screenshot one.png", false },
        { "out of reach", { { "screenshots", "on" }, { "files", "on" } }, env.home.path() / "Elsewhere" / "Other.png", false },
    };
    int taken = 0;
    for (const auto& c : cases) {
        setSettings(c.settings);
        files->asked.clear();
        controller->deliverScreenshot(c.source, kTaken + std::chrono::milliseconds(taken++));
        auto events = screenshotEvents(controller->webView());
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back().contains("file"), c.hasFile) << c.name;
        if (c.hasFile) {
            EXPECT_EQ(events.back()["file"], "f_1") << c.name;
            EXPECT_EQ(files->asked, std::vector<std::filesystem::path> { c.source }) << "the source, not the copy";
        } else {
            EXPECT_TRUE(files->asked.empty()) << c.name << ": no id is made for a file the app may not have";
        }
    }
}

TEST_F(ScreenshotsTest, TheSameDateTwiceKeepsTheFirstCopyAndStillTellsTheApp)
{
    setSettings({ { "screenshots", "on" } });
    writePNG(shots / "Second.png", 9, 9);
    auto controller = started();
    controller->deliverScreenshot(shots / "Screenshot one.png", kTaken);
    controller->deliverScreenshot(shots / "Second.png", kTaken);

    EXPECT_EQ(test::readFile(copies() / "1797080023789.png"), test::readFile(shots / "Screenshot one.png"));
    auto events = screenshotEvents(controller->webView());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].value("name", ""), "Second.png");
    EXPECT_EQ(events[1].value("width", 0), 7);
    auto entries = journal(*controller);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].value("text", ""), "Got a screenshot: Second.png");
}

TEST_F(ScreenshotsTest, TheOverlayAndTheBackgroundPageHearItToo)
{
    setSettings({ { "screenshots", "on" } });
    test::writeFile(folder / "overlay.html", "<p>overlay</p>");
    auto controller = started();
    ASSERT_TRUE(controller->hasOverlay());
    controller->setBackgroundWebView(controller->makeWebView(controller->backgroundPanel().window(),
        Controller::BecomesKey::No, Controller::Bridge::Yes, Controller::Throttling::Unthrottled));
    controller->installPageScripts(*controller->backgroundWebView());
    fake(*controller->backgroundWebView()).loadAppPage(folder, ".support/page.html");

    controller->deliverScreenshot(shots / "Screenshot one.png", kTaken);
    for (auto* view : { &controller->webView(), &controller->overlayWebView(), controller->backgroundWebView() }) {
        auto events = screenshotEvents(*view);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].value("id", ""), "1797080023789.png");
    }
    EXPECT_TRUE(screenshotEvents(controller->previewWebView()).empty());
}

TEST_F(ScreenshotsTest, AScreenshotThatCannotBeCopiedSendsTheFailureOnly)
{
    setSettings({ { "screenshots", "on" } });
    test::writeFile(folder / "overlay.html", "<p>overlay</p>");
    auto controller = started();
    controller->deliverScreenshot(shots / "gone.png", kTaken);

    auto events = screenshotEvents(controller->webView());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (nlohmann::json { { "error", kFailure } }));
    EXPECT_TRUE(screenshotEvents(controller->overlayWebView()).empty());
    EXPECT_TRUE(journal(*controller).empty());
    EXPECT_FALSE(std::filesystem::exists(copies() / "1797080023789.png"));
    EXPECT_TRUE(log.contains("ZelkAI: can't read the screenshot " + (shots / "gone.png").string() + ": "));

    // The next screenshot is tried again.
    controller->deliverScreenshot(shots / "Screenshot one.png", kTaken);
    EXPECT_EQ(screenshotEvents(controller->webView()).size(), 2u);
    EXPECT_EQ(journal(*controller).size(), 1u);
}

TEST_F(ScreenshotsTest, ACheckSavesItsPictureAsAValidPNGAndCompletesOnce)
{
    auto controller = started();
    std::string png = test::encodedPicture(16, 8, 0xff000080, "png", true);
    ASSERT_FALSE(png.empty());
    auto screenshot = folder / ".support" / "screenshot.png";
    test::writeFile(screenshot, "an older and much longer picture than the new one, which replaces it whole");

    std::vector<host::CheckResult> results;
    controller->writeCheckScreenshot(png, true, { "TypeError: x" }, [&](host::CheckResult result) { results.push_back(result); });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].loaded);
    EXPECT_EQ(results[0].errors, std::vector<std::string> { "TypeError: x" });
    EXPECT_EQ(results[0].screenshot, screenshot);
    EXPECT_EQ(test::readFile(screenshot), png);
    core::ProcessOptions pngcheck;
    pngcheck.arguments = { "pngcheck", "-q", screenshot.string() };
    auto check = core::runProcess(pngcheck);
    ASSERT_TRUE(check.has_value()) << check.error().message();
    EXPECT_TRUE(check.value().succeeded()) << check.value().standardOutput;

    // No picture, or one that cannot be written: the check completes without it.
    controller->writeCheckScreenshot(std::nullopt, false, {}, [&](host::CheckResult result) { results.push_back(result); });
    std::filesystem::remove(screenshot);
    std::filesystem::create_directory(screenshot);
    controller->writeCheckScreenshot(png, true, {}, [&](host::CheckResult result) { results.push_back(result); });
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[1].loaded);
    EXPECT_EQ(results[1].screenshot, std::nullopt);
    EXPECT_TRUE(results[2].loaded);
    EXPECT_EQ(results[2].screenshot, std::nullopt);
}

TEST(ScreenshotPathsTest, EachNameWithItsAddressInTheSupportFolder)
{
    EXPECT_EQ(host::AppScreenshots::screenshotPaths({ "b.png", "a.png" }),
        nlohmann::json::parse(R"([{"id":"b.png","src":".support/screenshots/b.png"},{"id":"a.png","src":".support/screenshots/a.png"}])"));
}

} // namespace
