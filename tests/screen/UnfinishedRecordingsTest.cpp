#include "screen/RecordTestSupport.h"

#include "core/Identity.h"
#include "host/AppControllers.h"
#include "registry/ActivityJournal.h"
#include "screen/UnfinishedRecordings.h"
#include "support/TestFiles.h"

#include <chrono>
#include <fstream>
#include <functional>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using screen::UnfinishedRecordings;

// Recordings the program ended in, on the fake capture: its repair copies a
// file as it is, its join writes the files one after the other.
struct UnfinishedRecordingsTest : test::RecordTest {
    fs::path listFile() const
    {
        return env.paths.dataHome / core::Identity::shared().dataFolderName() / UnfinishedRecordings::kFileName;
    }
    fs::path recordings() const { return controller->folder() / ".support" / "recordings"; }
    // The list as the next launch would read it now.
    json listed() const
    {
        std::ifstream in(listFile());
        return json::parse(in, nullptr, false);
    }
    // Waits until the list's writer has caught up with `expected`.
    bool listedAs(const json& expected)
    {
        return env.loop.runUntil([&] { return listed() == expected; }, 10s);
    }
    std::vector<fs::path> finishLeftOvers()
    {
        std::optional<std::vector<fs::path>> kept;
        UnfinishedRecordings::shared().finishLeftOvers([&](std::vector<fs::path> files) { kept = std::move(files); });
        EXPECT_TRUE(env.loop.runUntil([&] { return kept.has_value(); }, 10s));
        return kept.value_or(std::vector<fs::path> {});
    }
};

TEST_F(UnfinishedRecordingsTest, ARecordingIsListedWhileItIsWrittenAndForgottenOnceAnswered)
{
    auto reply = start();
    capture().streams.back()->begin();
    env.loop.runUntilIdle();
    auto file = capture().streams.back()->settings.file;
    EXPECT_TRUE(listedAs({ { { "appId", "rec" }, { "file", file.string() }, { "pieces", { file.string() } } } })) << listed();

    // A second piece joins the entry as it starts.
    std::ofstream(file) << "AA";
    capture().videoFiles[file] = { 1, 640, 400, false };
    capture().streams.back()->stopBySelf({ "boom", 1 });
    env.loop.runUntilIdle();
    auto piece = capture().streams.back()->settings.file;
    EXPECT_TRUE(listedAs({ { { "appId", "rec" }, { "file", file.string() }, { "pieces", { file.string(), piece.string() } } } }))
        << listed();

    capture().streams.back()->begin();
    env.loop.runUntilIdle();
    auto stopped = post({ { "action", "record" }, { "op", "stop" } });
    env.loop.runUntilIdle();
    capture().videoFiles[piece] = { 1, 640, 400, false };
    capture().streams.back()->finish("BB");
    // The joined file takes the recording's name on a worker.
    ASSERT_TRUE(env.loop.runUntil([&] { return stopped->answered; }));
    ASSERT_TRUE(outcome(*stopped).is_object()) << outcome(*stopped);
    EXPECT_TRUE(listedAs(json::array())) << listed();
}

TEST_F(UnfinishedRecordingsTest, AtLaunchThePiecesLeftAreMadeWholeJoinedAndTheAppIsTold)
{
    auto* app = controller.get();
    host::AppControllers::shared().addController("rec", std::move(controller));
    auto folder = app->folder() / ".support" / "recordings";
    fs::create_directories(folder);
    auto final = folder / "1700000000000.mp4", part1 = folder / "1700000000000.part1.mp4", part2 = folder / "1700000000000.part2.mp4";
    test::writeFile(final, "AA");
    test::writeFile(part1, "BB");
    // The third piece never got a byte; another entry's file is gone altogether.
    test::writeFile(part2, "");
    auto gone = folder / "1600000000000.mp4";
    test::writeFile(listFile(),
        json::array({ { { "appId", "rec" }, { "file", final.string() }, { "pieces", { final.string(), part1.string(), part2.string() } } },
                        { { "appId", "rec" }, { "file", gone.string() }, { "pieces", { gone.string() } } } })
            .dump());

    EXPECT_EQ(finishLeftOvers(), std::vector<fs::path> { final });
    EXPECT_EQ(capture().repairs, (std::vector<fs::path> { final, part1 }));
    EXPECT_EQ(test::readFile(final), "AABB");
    EXPECT_FALSE(fs::exists(part1));
    auto lines = registry::ActivityJournal::shared().readActivity(*app, 10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["by"], "brenthaw");
    EXPECT_EQ(lines[0]["text"],
        core::Identity::shared().appDisplayName()
            + " ended while this app was recording the screen: what was recorded until then is kept in .support/recordings/1700000000000.mp4");
    EXPECT_TRUE(listedAs(json::array())) << listed();

    // Finished once: the next launch finds nothing to do.
    EXPECT_TRUE(finishLeftOvers().empty());
    EXPECT_EQ(registry::ActivityJournal::shared().readActivity(*app, 10).size(), 1u);
}

TEST_F(UnfinishedRecordingsTest, APieceThatCannotBeRepairedIsLeftAsItIs)
{
    auto folder = recordings();
    host::AppControllers::shared().addController("rec", std::move(controller));
    fs::create_directories(folder);
    auto final = folder / "1700000000000.mp4";
    test::writeFile(final, "AA");
    test::writeFile(listFile(), json::array({ { { "appId", "rec" }, { "file", final.string() }, { "pieces", { final.string() } } } }).dump());
    capture().repairError = "nothing playable was written";
    EXPECT_TRUE(finishLeftOvers().empty());
    EXPECT_EQ(test::readFile(final), "AA");
    EXPECT_TRUE(listedAs(json::array())) << listed();
}

// As the program quits, a running recording is stopped and its file finished.
TEST_F(UnfinishedRecordingsTest, QuittingFinishesEveryRecording)
{
    auto reply = start();
    capture().streams.back()->begin();
    env.loop.runUntilIdle();
    auto* stream = capture().streams.back();
    bool finished = false;
    screen::Recorders::shared().finishAll([&] { finished = true; });
    EXPECT_EQ(stream->stopRequests, 1);
    EXPECT_FALSE(finished);
    capture().videoFiles[stream->settings.file] = { 1, 640, 400, false };
    stream->finish("AA");
    env.loop.runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(listedAs(json::array())) << listed();

    bool nothingToDo = false;
    screen::Recorders::shared().finishAll([&] { nothingToDo = true; });
    EXPECT_TRUE(nothingToDo);
}

} // namespace

// The list is a file anyone may write: only the app's own pieces, regular
// files reached without a link, are repaired, joined or moved.
TEST_F(UnfinishedRecordingsTest, OnlyTheAppsOwnPiecesAreActedOn)
{
    auto* app = controller.get();
    host::AppControllers::shared().addController("rec", std::move(controller));
    auto recordings = app->folder() / ".support" / "recordings";
    auto final = recordings / "1700000000000.mp4";
    auto outsideFolder = env.home.path() / "Videos";
    auto outside = outsideFolder / "holiday.mp4";
    auto otherApp = env.home.path() / "apps" / "other" / ".support" / "recordings" / "1700000000000.mp4";

    struct Case {
        const char* name;
        std::function<void()> arrange;
        fs::path file;
        std::vector<fs::path> pieces;
        // The pieces made whole and the recording kept; the outside video is never touched.
        std::vector<fs::path> repaired;
        std::string finalBytes;
    };
    auto linkPiece = [&] { fs::create_symlink(outside, recordings / "1700000000000.part1.mp4"); };
    auto linkFolder = [&] {
        fs::remove_all(recordings);
        fs::create_symlink(outsideFolder, recordings);
        test::writeFile(outsideFolder / final.filename(), "YY");
    };
    Case cases[] = {
        { "a video outside the app as the recording", [] {}, outside, { outside }, {}, "" },
        { "a video outside the app as a piece", [&] { test::writeFile(final, "AA"); }, final, { final, outside }, { final }, "AA" },
        { "a path that steps out of the folder", [] {}, recordings / ".." / ".." / ".." / ".." / "Videos" / "holiday.mp4",
            { recordings / ".." / ".." / ".." / ".." / "Videos" / "holiday.mp4" }, {}, "" },
        { "another app's recording", [&] { test::writeFile(otherApp, "OO"); }, otherApp, { otherApp }, {}, "" },
        { "a file of the folder not named as a piece", [&] { test::writeFile(recordings / "notes.mp4", "NN"); },
            recordings / "notes.mp4", { recordings / "notes.mp4" }, {}, "" },
        { "another recording's piece", [&] { test::writeFile(recordings / "1600000000000.part1.mp4", "PP"); }, final,
            { recordings / "1600000000000.part1.mp4" }, {}, "" },
        { "a piece replaced by a link", [&] { test::writeFile(final, "AA"); linkPiece(); }, final,
            { final, recordings / "1700000000000.part1.mp4" }, { final }, "AA" },
        { "the recordings folder replaced by a link", linkFolder, final, { final }, {}, "" },
        { "the recording replaced by a link", [&] { fs::create_symlink(outside, final); }, final, { final }, {}, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(recordings);
        fs::create_directories(recordings);
        test::writeFile(outside, "XX");
        c.arrange();
        capture().repairs.clear();
        json pieces = json::array();
        for (const auto& piece : c.pieces)
            pieces.push_back(piece.string());
        test::writeFile(listFile(), json::array({ { { "appId", "rec" }, { "file", c.file.string() }, { "pieces", pieces } } }).dump());

        auto kept = finishLeftOvers();
        EXPECT_EQ(capture().repairs, c.repaired);
        EXPECT_EQ(test::readFile(outside), "XX");
        if (c.finalBytes.empty()) {
            EXPECT_TRUE(kept.empty());
            EXPECT_TRUE(registry::ActivityJournal::shared().readActivity(*app, 10).empty());
        } else {
            EXPECT_EQ(kept, std::vector<fs::path> { final });
            EXPECT_EQ(test::readFile(final), c.finalBytes);
        }
        EXPECT_TRUE(listedAs(json::array())) << listed();
        fs::remove(registry::ActivityJournal::journalPath(app->folder()));
    }
    EXPECT_EQ(test::readFile(otherApp), "OO");
    EXPECT_EQ(test::readFile(outsideFolder / final.filename()), "YY");
}
