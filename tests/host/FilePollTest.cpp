#include "host/HostTestSupport.h"

#include "core/ManualEventLoop.h"
#include "host/FilePoll.h"
#include "host/FolderSnapshot.h"
#include "host/LifecycleRecorder.h"
#include "host/ZelkWebView.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Controller = host::HTMLExperienceWindowController;

struct FilePollTest : testing::Test {
    FilePollTest()
    {
        folder = env.home.path() / "apps" / "sample";
        auto base = fs::file_time_type::clock::now() - 1h;
        // The newest file is index.html; the others are older.
        for (const auto& [name, age] : std::vector<std::pair<std::string, int>> {
                 { "index.html", 0 }, { "app.js", 10 }, { "features/timer/main.js", 20 }, { "style.css", 30 } }) {
            test::writeFile(folder / name, "/* " + name + " */");
            fs::last_write_time(folder / name, base - std::chrono::minutes(age));
        }
        controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "sample");
        controller->reloadApp();
        env.loop.runUntilIdle();
        controller->startFilePolling();
    }

    int loads() { return test::fake(controller->webView()).loadCount; }

    // Lets one poll pass and tells how many loads it started.
    int reloadsAfterATick()
    {
        int before = loads();
        env.loop.advanceBy(500ms);
        env.loop.runUntilIdle();
        return loads() - before;
    }

    test::TestEnvironment env;
    test::LogCapture log;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    fs::path folder;
    test::LifecycleRecorder pageLoads { { "pages will load" } };
    std::unique_ptr<Controller> controller;
};

TEST_F(FilePollTest, EveryKindOfChangeOfAVisibleFileReloadsOnce)
{
    ASSERT_EQ(loads(), 1);
    EXPECT_EQ(reloadsAfterATick(), 0) << "nothing changed";

    struct Change {
        const char* name;
        std::function<void()> make;
    } changes[] = {
        { "an older file deleted", [&] { fs::remove(folder / "style.css"); } },
        { "an older file renamed", [&] { fs::rename(folder / "app.js", folder / "main.js"); } },
        { "a feature file deleted", [&] { fs::remove(folder / "features" / "timer" / "main.js"); } },
        { "a file written with its old date", [&] {
             auto date = fs::last_write_time(folder / "index.html");
             test::writeFile(folder / "index.html", "<p>a longer page than before</p>");
             fs::last_write_time(folder / "index.html", date);
         } },
        { "a new file with an old date", [&] {
             test::writeFile(folder / "extra.js", "1");
             fs::last_write_time(folder / "extra.js", fs::file_time_type::clock::now() - 24h);
         } },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        size_t logged = log.count("HTMLExperience: files changed, reloading");
        change.make();
        EXPECT_TRUE(controller->filesChangedSinceLoad());
        EXPECT_EQ(reloadsAfterATick(), 1);
        EXPECT_EQ(log.count("HTMLExperience: files changed, reloading"), logged + 1);
        EXPECT_FALSE(controller->filesChangedSinceLoad());
        EXPECT_EQ(reloadsAfterATick(), 0) << "one change, one reload";
    }
    EXPECT_EQ(pageLoads.events.size(), 1u + 5u) << "what runs beside the pages started afresh with each load";
}

TEST_F(FilePollTest, ChangesInNewRenamedAndDeepFoldersAndOlderDeletionsReloadOnce)
{
    struct Change {
        const char* name;
        std::function<void()> make;
    } changes[] = {
        { "a new sub-folder with a file", [&] { test::writeFile(folder / "features" / "notes" / "main.js", "1"); } },
        { "a file changed in the new sub-folder", [&] { test::writeFile(folder / "features" / "notes" / "main.js", "12"); } },
        { "a file added in the new sub-folder", [&] { test::writeFile(folder / "features" / "notes" / "list.js", "1"); } },
        { "folders made at once, three deep", [&] { test::writeFile(folder / "a" / "b" / "c" / "deep.js", "1"); } },
        { "a file changed three deep", [&] { test::writeFile(folder / "a" / "b" / "c" / "deep.js", "12"); } },
        { "a folder renamed", [&] { fs::rename(folder / "features" / "notes", folder / "features" / "memo"); } },
        { "a file changed in the renamed folder", [&] { test::writeFile(folder / "features" / "memo" / "main.js", "123"); } },
        { "an older file deleted", [&] { fs::remove(folder / "app.js"); } },
        { "an older file deleted in a sub-folder", [&] { fs::remove(folder / "features" / "timer" / "main.js"); } },
        { "a folder deleted", [&] { fs::remove_all(folder / "a"); } },
        { "a folder made again where one was deleted", [&] { test::writeFile(folder / "a" / "again.js", "1"); } },
        { "a file changed in it", [&] { test::writeFile(folder / "a" / "again.js", "12"); } },
        { "a link to a file outside", [&] {
             test::writeFile(env.home.path() / "shared.js", "1");
             fs::create_symlink(env.home.path() / "shared.js", folder / "shared.js");
         } },
        { "the file outside changed", [&] { test::writeFile(env.home.path() / "shared.js", "12"); } },
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        EXPECT_EQ(reloadsAfterATick(), 1);
        EXPECT_EQ(reloadsAfterATick(), 0);
    }
}

TEST_F(FilePollTest, AWatchedFolderRunsNothingUntilAVisibleFileChanges)
{
    auto quiet = env.home.path() / "quiet";
    test::writeFile(quiet / "index.html", "<p>1</p>");
    core::ManualEventLoop loop;
    int reports = 0;
    host::FilePoll poll(quiet, loop, [&] { ++reports; });
    poll.noteLoad();
    poll.start();
    EXPECT_EQ(loop.pendingCount(), 1u) << "the first walk";
    loop.advanceBy(500ms);
    EXPECT_TRUE(poll.isWatching());
    EXPECT_EQ(loop.pendingCount(), 0u) << "nothing waits while nothing changes";

    test::writeFile(quiet / ".support" / "activity.jsonl", "{}\n");
    loop.advanceBy(10s);
    EXPECT_EQ(loop.pendingCount(), 0u) << "hidden items are not looked at";

    test::writeFile(quiet / "index.html", "<p>2</p>");
    test::writeFile(quiet / "app.js", "1");
    loop.advanceBy(499ms);
    EXPECT_EQ(reports, 0);
    loop.advanceBy(1ms);
    EXPECT_EQ(reports, 1) << "a burst of changes is one report";
    loop.advanceBy(10s);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(loop.pendingCount(), 0u);

    poll.stop();
    test::writeFile(quiet / "index.html", "<p>3</p>");
    loop.advanceBy(10s);
    EXPECT_EQ(reports, 1);
}

TEST_F(FilePollTest, FoldersTooManyToWatchAreReadAtEveryPoll)
{
    auto crowded = env.home.path() / "crowded";
    // With the folder itself, one more than can be watched.
    for (std::size_t i = 0; i < host::FilePoll::kWatchedFolderLimit; ++i)
        fs::create_directories(crowded / ("f" + std::to_string(i)));
    int reports = 0;
    host::FilePoll poll(crowded, env.loop, [&] { ++reports; });
    poll.noteLoad();
    poll.start();
    EXPECT_TRUE(poll.isWatching());
    env.loop.advanceBy(500ms);
    EXPECT_FALSE(poll.isWatching());
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(log.count("HTMLExperience: " + crowded.string() + " has folders that can't all be watched; every poll reads it"), 1u);

    test::writeFile(crowded / ("f" + std::to_string(host::FilePoll::kWatchedFolderLimit - 1)) / "late.js", "1");
    env.loop.advanceBy(500ms);
    EXPECT_EQ(reports, 1);
    env.loop.advanceBy(500ms);
    EXPECT_EQ(reports, 1);

    fs::remove_all(crowded / "f0");
    poll.stop();
    poll.start();
    EXPECT_TRUE(poll.isWatching()) << "a new start tries watching again";
    env.loop.advanceBy(500ms);
    EXPECT_TRUE(poll.isWatching());
    EXPECT_EQ(reports, 2) << "what changed while stopped";
}

TEST_F(FilePollTest, HiddenFilesNeverReload)
{
    test::writeFile(folder / ".support" / "activity.jsonl", "{}");
    test::writeFile(folder / ".git" / "HEAD", "ref");
    test::writeFile(folder / ".gitignore", ".support/");
    EXPECT_FALSE(controller->filesChangedSinceLoad());
    EXPECT_EQ(reloadsAfterATick(), 0);
}

TEST_F(FilePollTest, EmptyingTheFolderCountsOnceAndThenNothingMore)
{
    for (const auto& name : { "index.html", "app.js", "style.css", "features" })
        fs::remove_all(folder / name);
    EXPECT_EQ(host::FolderSnapshot::of(folder), host::FolderSnapshot {});
    EXPECT_EQ(reloadsAfterATick(), 1);
    EXPECT_EQ(reloadsAfterATick(), 0);
    EXPECT_EQ(reloadsAfterATick(), 0);
}

TEST_F(FilePollTest, AStoppedPollReloadsNothing)
{
    controller->stopFilePolling();
    fs::remove(folder / "style.css");
    EXPECT_EQ(reloadsAfterATick(), 0);
    EXPECT_TRUE(controller->filesChangedSinceLoad()) << "the next show sees the change itself";
}

TEST_F(FilePollTest, AHugeFolderIsWalkedOnlyUpToTheLimitAndStaysQuietWhileNothingChanges)
{
    auto many = folder / "many";
    fs::create_directories(many);
    for (std::size_t i = 0; i < host::FolderSnapshot::kEntryLimit + 50; ++i)
        std::ofstream(many / ("f" + std::to_string(i)));
    auto snapshot = host::FolderSnapshot::of(folder);
    EXPECT_FALSE(snapshot.complete);
    EXPECT_EQ(snapshot, host::FolderSnapshot::of(folder)) << "the same entries each time";

    EXPECT_EQ(reloadsAfterATick(), 1) << "the new folder";
    EXPECT_EQ(reloadsAfterATick(), 0);
    EXPECT_EQ(reloadsAfterATick(), 0);
    EXPECT_EQ(log.count("HTMLExperience: only the first " + std::to_string(host::FolderSnapshot::kEntryLimit) + " files of "
                  + folder.string() + " are watched"),
        1u);
}

} // namespace
