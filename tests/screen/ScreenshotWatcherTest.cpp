#include "host/HostTestSupport.h"

#include "core/DispatchQueue.h"
#include "core/Process.h"
#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "registry/ActivityJournal.h"
#include "support/MappedLibraries.h"
#include "support/TestPictures.h"
#include "screen/ScreenshotWatcher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;
using screen::ScreenshotWatcher;

// A small PNG; with `comment`, exiftool writes it as the EXIF user comment.
std::string picture(const fs::path& scratch, const std::optional<std::string>& comment)
{
    auto file = scratch / "picture.png";
    test::writeFile(file, test::encodedPicture(4, 3, 0x2266aaff));
    if (comment) {
        core::ProcessOptions exiftool;
        exiftool.arguments = { "exiftool", "-q", "-overwrite_original", "-UserComment=" + *comment, file.string() };
        auto ran = core::runProcess(exiftool);
        EXPECT_TRUE(ran.has_value() && ran.value().succeeded()) << "exiftool failed";
    }
    return test::readFile(file);
}

struct ScreenshotWatcherTest : testing::Test {
    ScreenshotWatcherTest()
    {
        // File birth times come from the real clock.
        env.loop.setWallClockStart(std::chrono::system_clock::now());
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "shots", "other", "sleepy" });
        for (const char* id : { "shots", "other", "sleepy" }) {
            auto folder = env.home.path() / "apps" / id;
            test::writeFile(folder / "index.html", "<p>app</p>");
            auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, id);
            controller->clearWebCache();
            host::AppControllers::shared().addController(id, std::move(controller));
        }
        env.loop.runUntilIdle();
        fs::create_directories(folder());
        // Clipboard screenshots go to a runtime folder of the test's own.
        auto runtime = env.home.path() / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        env.home.setVariable("XDG_RUNTIME_DIR", runtime.string());
    }

    // One look at the clipboard, and the mark read off the main loop.
    void lookAtClipboard(core::Duration after = ScreenshotWatcher::kClipboardInterval)
    {
        env.loop.advanceBy(after);
        core::globalQueue(core::QueuePriority::Utility).waitUntilIdle();
        env.loop.runUntilIdle();
    }
    Controller& app(const std::string& id) { return *host::AppControllers::shared().cachedController(id); }
    fs::path folder() const { return env.home.home() / "Pictures" / "Screenshots"; }
    static void settings(const std::string& id, std::map<std::string, std::string> values)
    {
        host::ExperienceSettings(id).saveAppSettings(values);
    }
    // The names of the screenshots the app's main page heard of, oldest first.
    std::vector<std::string> heard(const std::string& id)
    {
        std::string prefix = "window.dispatchEvent(new CustomEvent(\"zelk:screenshot\", {detail: ";
        std::vector<std::string> names;
        for (const auto& script : test::fake(app(id).webView()).evaluatedScripts)
            if (script.rfind(prefix, 0) == 0)
                names.push_back(json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 6))[0].value("name", ""));
        return names;
    }
    fs::path save(const std::string& name)
    {
        auto path = folder() / name;
        test::writeFile(path, test::encodedPicture(4, 3, 0x336699ff));
        return path;
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    ScreenshotWatcher& watcher = ScreenshotWatcher::shared();
};

TEST_F(ScreenshotWatcherTest, RunsExactlyWhileSomeAppHoldsTheAccessOn)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> shots;
        bool offForAll;
        bool running;
    };
    const Case cases[] = {
        { "no app has the access", {}, false, false },
        { "on", { { "screenshots", "on" } }, false, true },
        { "on with a capital", { { "screenshots", "On" } }, false, false },
        { "another word", { { "screenshots", "yes" } }, false, false },
        { "off for all apps", { { "screenshots", "on" } }, true, false },
        { "app switched off", { { "screenshots", "on" }, { "on", "off" } }, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From running (another app has it) and from stopped.
        for (bool wasRunning : { true, false }) {
            settings("shots", {});
            settings("other", wasRunning ? std::map<std::string, std::string> { { "screenshots", "on" } } : std::map<std::string, std::string> {});
            env.defaults.set("AccessOffForAll.screenshots", false);
            watcher.refreshScreenshotWatcher();
            ASSERT_EQ(watcher.isRunning(), wasRunning);

            settings("other", {});
            settings("shots", c.shots);
            env.defaults.set("AccessOffForAll.screenshots", c.offForAll);
            watcher.refreshScreenshotWatcher();
            EXPECT_EQ(watcher.isRunning(), c.running);
        }
    }
}

TEST_F(ScreenshotWatcherTest, AccessChangesOnOffSwitchesAndDeletionsRefreshIt)
{
    host::ExperienceSettings("shots").setAccess("screenshots", true);
    EXPECT_TRUE(watcher.isRunning());
    host::AccessSwitches::shared().setAccessOffForAll("screenshots", true);
    EXPECT_FALSE(watcher.isRunning());
    host::AccessSwitches::shared().setAccessOffForAll("screenshots", false);
    EXPECT_TRUE(watcher.isRunning());

    // Settings written behind its back count at the next on/off switch.
    settings("shots", {});
    host::AppControllers::shared().setAppOn("other", false);
    EXPECT_FALSE(watcher.isRunning());
    settings("shots", { { "screenshots", "on" } });
    host::AppControllers::shared().setAppOn("other", true);
    EXPECT_TRUE(watcher.isRunning());

    // The last app with the access goes.
    host::AppControllers::shared().dropController("shots");
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "other", "sleepy" });
    host::HostServices::shared().notify([](host::AppLifecycleObserver& observer) { observer.appDeleted("shots"); });
    EXPECT_FALSE(watcher.isRunning());
}

TEST_F(ScreenshotWatcherTest, OnlyScreenshotsDirectlyInTheFolderReachTheAppsThatMaySeeThem)
{
    settings("shots", { { "screenshots", "on" } });
    settings("sleepy", { { "screenshots", "on" }, { "on", "off" } });
    watcher.refreshScreenshotWatcher();
    ASSERT_TRUE(watcher.isRunning());

    auto shot = save("Screenshot from 2026-12-14 10-00-00.png");
    auto jpeg = save("Screenshot_20261214_100001.JPG");
    auto gone = save("Screenshot from 2026-12-14 10-00-02.png");
    fs::remove(gone);
    fs::create_directories(folder() / "old");
    std::vector<fs::path> paths = {
        shot,
        save(".Screenshot from 2026-12-14 10-00-03.png"),
        save("old/Screenshot from 2026-12-14 10-00-04.png"),
        save("holiday.png"),
        save("Screenshot notes.txt"),
        gone,
        jpeg,
        shot, // reported twice in one batch
    };
    watcher.handleFolderEvents(paths);
    watcher.handleFolderEvents({ shot });
    env.loop.runUntilIdle();

    EXPECT_EQ(heard("shots"), (std::vector<std::string> { shot.filename().string(), jpeg.filename().string() }));
    EXPECT_TRUE(heard("other").empty());
    EXPECT_TRUE(heard("sleepy").empty()) << "an app that is off hears nothing";
    auto activity = registry::ActivityJournal::shared().readActivity(app("shots"), 10);
    ASSERT_EQ(activity.size(), 2u);
    EXPECT_EQ(activity[1].at("text"), "Got a screenshot: " + shot.filename().string());

    // A second refresh keeps what was seen; a new start forgets it.
    watcher.refreshScreenshotWatcher();
    watcher.handleFolderEvents({ shot });
    EXPECT_EQ(heard("shots").size(), 2u);
    settings("shots", {});
    settings("sleepy", {});
    watcher.refreshScreenshotWatcher();
    ASSERT_FALSE(watcher.isRunning());
    settings("shots", { { "screenshots", "on" } });
    watcher.refreshScreenshotWatcher();
    watcher.handleFolderEvents({ shot });
    EXPECT_EQ(heard("shots").size(), 3u);
}

TEST_F(ScreenshotWatcherTest, AScreenshotMadeMoreThanTwoSecondsBeforeTheStartIsNotNew)
{
    settings("shots", { { "screenshots", "on" } });
    auto shot = save("Screenshot from 2026-12-14 10-00-00.png");
    struct statx info {};
    ASSERT_EQ(statx(AT_FDCWD, shot.c_str(), 0, STATX_BTIME, &info), 0);
    if (!(info.stx_mask & STATX_BTIME))
        GTEST_SKIP() << "this file system keeps no birth times";
    auto born = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(info.stx_btime.tv_sec) + std::chrono::nanoseconds(info.stx_btime.tv_nsec)));

    struct Case {
        std::chrono::milliseconds beforeStart;
        bool delivered;
    };
    for (auto c : { Case { 2500ms, false }, Case { 1500ms, true } }) {
        SCOPED_TRACE(c.beforeStart.count());
        // The start comes that long after the file was made; a stop and a start forget what was seen.
        env.loop.setWallClockStart(born + c.beforeStart);
        settings("shots", {});
        watcher.refreshScreenshotWatcher();
        settings("shots", { { "screenshots", "on" } });
        watcher.refreshScreenshotWatcher();
        auto before = heard("shots").size();
        watcher.handleFolderEvents({ shot });
        EXPECT_EQ(heard("shots").size() - before, c.delivered ? 1u : 0u);
    }
}

TEST_F(ScreenshotWatcherTest, AClipboardScreenshotAloneIsWrittenPrivatelyAndDelivered)
{
    // On a whole second: two of the screenshots below come within one second.
    env.loop.setWallClockStart(std::chrono::system_clock::from_time_t(1'800'000'000));
    auto& clipboard = env.platform.clipboard;
    auto scratch = env.home.path() / "scratch";
    auto screenshot = picture(scratch, "Screenshot");
    auto plain = picture(scratch, std::nullopt);
    auto otherComment = picture(scratch, "Screenshot taken");
    // The metadata reader's library is mapped by the first look, not at the start.
    EXPECT_FALSE(test::mappedAtStart("libexiv2"));
    ASSERT_TRUE(ScreenshotWatcher::isScreenshotImage(screenshot));
    EXPECT_TRUE(test::mappedNow("libexiv2"));

    auto copy = [&](std::vector<std::string> types, const std::string& png, std::optional<platform::PasteboardOwner> owner = std::nullopt) {
        platform::PasteboardContents contents;
        contents.types = std::move(types);
        contents.png = png;
        clipboard.copyElsewhere(contents, std::move(owner));
    };
    settings("shots", { { "screenshots", "on" } });
    // Already on the clipboard at the start: never delivered.
    copy({ "image/png" }, screenshot);
    watcher.refreshScreenshotWatcher();
    lookAtClipboard();
    EXPECT_TRUE(heard("shots").empty());

    struct Case {
        const char* name;
        std::vector<std::string> types;
        std::string png;
        bool delivered;
        std::optional<platform::PasteboardOwner> owner;
    };
    // GTK offers a copied picture in every format it writes, under each of
    // the format's type names (as xfce4-screenshooter offers it).
    const std::vector<std::string> gtkPicture { "TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "image/png", "image/jpeg", "image/bmp",
        "image/x-bmp", "image/x-MS-bmp", "image/x-icon", "image/x-ico", "image/x-win-bitmap", "image/vnd.microsoft.icon", "application/ico",
        "image/ico", "image/icon", "text/ico", "image/tiff" };
    const platform::PasteboardOwner screenshooter { 61, "xfce4-screenshooter", "org.xfce.screenshooter", "Screenshot" };
    const platform::PasteboardOwner byEntry { 62, "flameshot-wrapped", "org.flameshot.Flameshot", "Flameshot" };
    const platform::PasteboardOwner painter { 63, "gimp-2.10", "gimp", "GNU Image Manipulation Program" };
    const Case cases[] = {
        { "a text type beside it", { "image/png", "UTF8_STRING" }, screenshot, false },
        { "no user comment", { "image/png", "image/tiff" }, plain, false },
        { "another comment", { "image/png" }, otherComment, false },
        { "TIFF only", { "image/tiff" }, screenshot, false },
        { "a screenshot", { "image/png", "image/tiff" }, screenshot, true },
        { "a screenshot with the selection's own targets", { "TARGETS", "TIMESTAMP", "image/png" }, screenshot, true },
        { "an unmarked picture a screenshot program copied", gtkPicture, plain, true, screenshooter },
        { "the same, the program known by its desktop entry", { "image/png" }, plain, true, byEntry },
        { "a screenshot program's copy with text beside it", { "image/png", "UTF8_STRING" }, plain, false, screenshooter },
        { "a screenshot program's copy without PNG", { "image/bmp" }, plain, false, screenshooter },
        { "an unmarked picture another program copied", gtkPicture, plain, false, painter },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = heard("shots").size();
        copy(c.types, c.png, c.owner);
        lookAtClipboard();
        EXPECT_EQ(heard("shots").size() - before, c.delivered ? 1u : 0u);
    }
    // The same change is looked at once.
    lookAtClipboard(ScreenshotWatcher::kClipboardInterval * 3);
    ASSERT_EQ(heard("shots").size(), 4u);

    // Each under its own name: one of the same second never replaces another.
    auto names = heard("shots");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    const std::vector<std::string> contents { screenshot, screenshot, plain, plain };
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(test::readFile(ScreenshotWatcher::clipboardFolder() / names[i]), contents[i]) << names[i];
    auto written = ScreenshotWatcher::clipboardFolder() / names[0];
    EXPECT_TRUE(fs::is_regular_file(written));
    EXPECT_EQ(test::readFile(written), screenshot);
    struct stat folderInfo {};
    ASSERT_EQ(::stat(written.parent_path().c_str(), &folderInfo), 0);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
    EXPECT_EQ(written.filename().string().rfind("Screenshot ", 0), 0u);
    EXPECT_NE(written.filename().string().find(" (clipboard).png"), std::string::npos);
}

TEST_F(ScreenshotWatcherTest, ClipboardScreenshotsOlderThanADayAreRemoved)
{
    auto folder = ScreenshotWatcher::clipboardFolder();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    auto old = folder / "Screenshot 2026-12-12 at 10.00.00 (clipboard).png";
    auto recent = folder / "Screenshot 2026-12-13 at 23.00.00 (clipboard).png";
    test::writeFile(old, "old");
    test::writeFile(recent, "recent");
    fs::last_write_time(old, fs::file_time_type::clock::now() - 25h);
    fs::last_write_time(recent, fs::file_time_type::clock::now() - 23h);

    settings("shots", { { "screenshots", "on" } });
    watcher.refreshScreenshotWatcher();
    platform::PasteboardContents contents;
    contents.types = { "image/png" };
    contents.png = picture(env.home.path() / "scratch", "Screenshot");
    env.platform.clipboard.copyElsewhere(contents);
    lookAtClipboard();

    EXPECT_EQ(heard("shots").size(), 1u);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(recent));
}

} // namespace
