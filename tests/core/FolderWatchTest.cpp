#include "core/FolderStream.h"
#include "core/FolderWatch.h"
#include "core/ManualEventLoop.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

struct FolderWatchTest : testing::Test {
    FolderWatchTest()
    {
        fs::create_directories(folder / "sub");
        watch = core::FolderWatch::create();
    }

    // What the kernel queued, relative to the temporary home: "+path" for an
    // arrival, "folder/" for a watched folder itself; repeats once.
    std::vector<std::string> changes()
    {
        std::vector<std::string> seen;
        EXPECT_TRUE(watch->read([&](const core::FolderWatch::Change& change) {
            EXPECT_TRUE(change.name.empty() || change.name == change.path.filename());
            auto text = (change.arrived ? "+" : "") + change.path.lexically_relative(home.path()).string()
                + (change.name.empty() ? "/" : "");
            if (seen.empty() || seen.back() != text)
                seen.push_back(text);
        }));
        return seen;
    }

    test::ScopedTempHome home;
    fs::path folder = home.path() / "app";
    std::unique_ptr<core::FolderWatch> watch;
};

TEST_F(FolderWatchTest, ReportsTheChildrenOfWatchedFoldersOnly)
{
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->add(folder), core::FolderWatch::Added::Yes);
    EXPECT_EQ(watch->add(folder / "missing"), core::FolderWatch::Added::Gone);
    EXPECT_EQ(watch->size(), 1u);

    test::writeFile(folder / "sub" / "deep.js", "1");
    EXPECT_TRUE(changes().empty()) << "not a child of a watched folder";
    test::writeFile(folder / "index.html", "<p>");
    fs::remove(folder / "index.html");
    EXPECT_EQ(changes(), (std::vector<std::string> { "+app/index.html", "app/index.html" }));
    EXPECT_TRUE(changes().empty());
}

TEST_F(FolderWatchTest, ARenamedFolderKeepsItsWatchUnderTheNewNameAndUnconfirmedWatchesGo)
{
    ASSERT_EQ(watch->add(folder), core::FolderWatch::Added::Yes);
    ASSERT_EQ(watch->add(folder / "sub"), core::FolderWatch::Added::Yes);
    fs::rename(folder / "sub", folder / "renamed");
    changes();

    watch->beginConfirming();
    EXPECT_EQ(watch->add(folder), core::FolderWatch::Added::Yes);
    EXPECT_EQ(watch->add(folder / "renamed"), core::FolderWatch::Added::Yes);
    watch->dropUnconfirmed();
    EXPECT_EQ(watch->size(), 2u) << "the renamed folder is the same watch";
    test::writeFile(folder / "renamed" / "a.js", "1");
    EXPECT_EQ(changes(), (std::vector<std::string> { "+app/renamed/a.js", "app/renamed/a.js" }));

    watch->beginConfirming();
    watch->add(folder);
    watch->dropUnconfirmed();
    EXPECT_EQ(watch->size(), 1u);
    test::writeFile(folder / "renamed" / "b.js", "1");
    EXPECT_TRUE(changes().empty()) << "a dropped folder tells nothing more";

    fs::remove_all(folder);
    EXPECT_EQ(changes(), (std::vector<std::string> { "app/renamed", "app/" }));
    EXPECT_EQ(watch->size(), 0u) << "a deleted folder's watch is gone";
}

TEST_F(FolderWatchTest, AFullKernelQueueIsReported)
{
    ASSERT_EQ(watch->add(folder), core::FolderWatch::Added::Yes);
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    int limit = 16384;
    limitFile >> limit;
    if (limit > 100000)
        GTEST_SKIP() << "the kernel queues too many changes to fill here";
    // Alternate files, so that the kernel merges no two changes in a row.
    test::writeFile(folder / "a", "");
    test::writeFile(folder / "b", "");
    for (int index = 0; index <= limit; ++index)
        fs::permissions(folder / (index % 2 ? "a" : "b"), index % 4 < 2 ? fs::perms::owner_read : fs::perms::owner_all);
    EXPECT_FALSE(watch->read([](const core::FolderWatch::Change&) {}));
    EXPECT_TRUE(watch->read([](const core::FolderWatch::Change&) {})) << "once read, the queue is whole again";
}

TEST(FolderStreamTest, ArrivalsComeAtOnceAndABurstComesTogetherAfterTheLatency)
{
    test::ScopedTempHome home;
    core::ManualEventLoop loop;
    auto folder = home.path() / "Downloads";
    fs::create_directories(folder);
    std::vector<fs::path> arrivals;
    std::vector<std::vector<fs::path>> batches;
    auto stream = core::FolderStream::create(loop, { folder.string(), (home.path() / "missing").string() },
        [&](const fs::path& path) { arrivals.push_back(path); },
        [&](std::vector<fs::path> paths) { batches.push_back(std::move(paths)); });
    ASSERT_TRUE(stream);

    test::writeFile(folder / "b.pdf", "1");
    test::writeFile(folder / "a.txt", "1");
    test::writeFile(folder / "b.pdf", "2");
    stream->readEvents();
    EXPECT_EQ(arrivals, (std::vector<fs::path> { folder / "b.pdf", folder / "a.txt" }));
    loop.advanceBy(core::FolderStream::kLatency - 1ms);
    EXPECT_TRUE(batches.empty());
    loop.advanceBy(1ms);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], (std::vector<fs::path> { folder / "b.pdf", folder / "a.txt" })) << "each once, in the order first seen";

    fs::remove(folder / "a.txt");
    stream->readEvents();
    loop.advanceBy(core::FolderStream::kLatency);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1], std::vector<fs::path> { folder / "a.txt" });
}

} // namespace
