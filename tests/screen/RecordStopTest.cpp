#include "screen/RecordTestSupport.h"

#include "bridge/DesktopNotificationPoster.h"
#include "registry/ActivityJournal.h"
#include "support/PageEvents.h"

#include <chrono>
#include <fstream>
#include <set>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using screen::ScreenRecorder;

TEST(RecordTimeLineTest, VideoTimeOfPiecesWithGaps)
{
    const std::vector<double> starts { 0, 10, 25 }, durations { 8, 12, 5 };
    struct Case {
        double t;
        std::optional<double> expected;
    };
    for (const auto& c : std::vector<Case> {
             { 0, 0 },
             { 8, 8 }, // the end of a piece still counts
             { 9, std::nullopt }, // in the gap after the first piece
             { 12.5, 10.5 },
             { 22, 20 },
             { 27, 22 },
             { 31, std::nullopt }, // after the last piece
             { -1, std::nullopt },
         })
        EXPECT_EQ(ScreenRecorder::videoTime(starts, durations, c.t), c.expected) << c.t;
    // A piece of no length adds nothing to the ones after it.
    EXPECT_EQ(ScreenRecorder::videoTime({ 0, 5, 6 }, { 4, 0, 3 }, 7), 5);
}

TEST(RecordTimeLineTest, ElapsedTimeText)
{
    EXPECT_EQ(ScreenRecorder::elapsedText(125.9), "2:05");
    EXPECT_EQ(ScreenRecorder::elapsedText(75 * 60 + 3), "75:03");
    EXPECT_EQ(ScreenRecorder::elapsedText(0.4), "0:00");
}

// A recording on the fake capture, interrupted and stopped as the test says.
struct RecordStopTest : test::RecordTest {
    RecordStopTest()
    {
        bridge::installNotificationPoster();
        env.platform.app.pointer = { 10, 890 };
    }

    // Starts a recording of the main display and lets its capture begin.
    void startRecording()
    {
        auto reply = start();
        beginPiece();
        ASSERT_EQ(outcome(*reply), true);
    }
    void beginPiece(const std::optional<std::string>& error = std::nullopt)
    {
        capture().streams.back()->begin(error);
        env.loop.runUntilIdle();
    }
    // The current piece is written with `bytes` and `seconds` long, then the capture stops by itself.
    void interrupt(const std::string& bytes, double seconds, const std::string& message = "boom", long code = -3)
    {
        writePiece(bytes, seconds);
        capture().streams.back()->stopBySelf({ message, code });
        env.loop.runUntilIdle();
    }
    void writePiece(const std::string& bytes, double seconds)
    {
        auto file = capture().streams.back()->settings.file;
        std::ofstream(file, std::ios::binary) << bytes;
        capture().videoFiles[file] = { seconds, 640, 400, false };
    }
    std::shared_ptr<platform::fake::RecordedReply> stop()
    {
        auto reply = post({ { "action", "record" }, { "op", "stop" } });
        env.loop.runUntilIdle();
        return reply;
    }
    // The last piece is written when the stop asks for it.
    std::shared_ptr<platform::fake::RecordedReply> stopAndFinish(const std::string& bytes, double seconds)
    {
        auto reply = stop();
        EXPECT_EQ(capture().streams.back()->stopRequests, 1);
        capture().videoFiles[capture().streams.back()->settings.file] = { seconds, 640, 400, false };
        capture().streams.back()->finish(bytes);
        env.loop.runUntilIdle();
        return reply;
    }
    // The stop's outcome once it is answered: its files are moved on a worker.
    json answerOf(const std::shared_ptr<platform::fake::RecordedReply>& reply)
    {
        EXPECT_TRUE(env.loop.runUntil([&] { return reply->answered; }));
        return outcome(*reply);
    }
    fs::path recordings() { return controller->folder() / ".support" / "recordings"; }
    std::vector<std::string> recordingFiles()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(recordings()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<json> activity() { return registry::ActivityJournal::shared().readActivity(*controller, 100); }
    std::vector<json> recordingEvents() { return test::pageEventDetails(test::fake(controller->webView()).evaluatedScripts, "recording"); }
};

TEST_F(RecordStopTest, PiecesAreJoinedAndTheTrackMovedOntoTheJoinedTime)
{
    startRecording();
    auto final = capture().streams.back()->settings.file;
    auto ms = final.stem().string();
    env.loop.advanceBy(1200ms);
    interrupt("AA", 1.0);
    EXPECT_EQ(capture().streams.back()->settings.file, recordings() / (ms + ".part1.mp4"));
    beginPiece();
    env.loop.advanceBy(1000ms);
    interrupt("BB", 1.0);
    beginPiece();
    env.loop.advanceBy(500ms);
    auto reply = stopAndFinish("CC", 0.5);
    auto answer = answerOf(reply);
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["src"], ".support/recordings/" + ms + ".mp4");
    EXPECT_EQ(answer["duration"], 2.5);
    EXPECT_EQ(answer["width"], 640);
    EXPECT_EQ(answer["file"]["name"], ms + ".mp4");
    EXPECT_TRUE(answer["file"]["id"].get<std::string>().starts_with("f_"));
    // Samples every 1/30 s: those between 1.0 and 1.2 s fell into the gap.
    std::vector<double> times;
    for (const auto& sample : answer["track"])
        times.push_back(sample["t"]);
    ASSERT_FALSE(times.empty());
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(times.front(), 0.033);
    EXPECT_NE(std::find(times.begin(), times.end(), 1.0), times.end());
    // 1.233 s into the recording is 0.033 s into the second piece.
    EXPECT_NE(std::find(times.begin(), times.end(), 1.033), times.end());
    EXPECT_LE(times.back(), 2.5);
    EXPECT_EQ(times.size(), 81u - 6u);
    EXPECT_EQ(recordingFiles(), std::vector<std::string> { ms + ".mp4" });
    EXPECT_EQ(test::readFile(final), "AABBCC");
    EXPECT_EQ(screen::Recorders::shared().find("rec"), nullptr);
    // One resumption line each, and no end.
    ASSERT_EQ(activity().size(), 2u);
    EXPECT_EQ(activity()[0]["text"],
        "This computer interrupted the recording (boom [-3]): it went on at once, and the pieces are joined when it stops");
    EXPECT_TRUE(recordingEvents().empty());
}

TEST_F(RecordStopTest, TwoStopsGetTheOneOutcome)
{
    startRecording();
    env.loop.advanceBy(300ms);
    auto first = stop();
    auto second = stop();
    EXPECT_EQ(capture().streams.back()->stopRequests, 2);
    capture().videoFiles[capture().streams.back()->settings.file] = { 0.3, 640, 400, false };
    capture().streams.back()->finish();
    env.loop.runUntilIdle();
    ASSERT_TRUE(outcome(*first).is_object()) << outcome(*first);
    EXPECT_EQ(outcome(*first), outcome(*second));
    EXPECT_EQ(outcome(*first)["duration"], 0.3);
    // Unjoined times are not rounded.
    EXPECT_NEAR(outcome(*first)["track"][0]["t"].get<double>(), 1.0 / 30, 1e-9);
    EXPECT_EQ(outcome(*stop()), "refused: not recording");
}

TEST_F(RecordStopTest, AStopWithoutWordFromTheCaptureTakesTheFileAfterFiveSeconds)
{
    startRecording();
    auto file = capture().streams.back()->settings.file;
    writePiece("AA", 0.2);
    auto reply = stop();
    env.loop.advanceBy(4900ms);
    EXPECT_EQ(outcome(*reply), "waiting");
    env.loop.advanceBy(200ms);
    EXPECT_EQ(answerOf(reply)["src"], ".support/recordings/" + file.filename().string());
    // Torn down while it wrote: the file is made whole before it is answered.
    EXPECT_EQ(capture().repairs, std::vector<fs::path> { file });
    EXPECT_EQ(recordingFiles(), std::vector<std::string> { file.filename().string() });
}

// The file's clock starts at its first frame, a moment after the capture
// began; the page lines its clicks up with the file on it.
TEST_F(RecordStopTest, TheAnswerHoldsTheFilesLengthWithTimesFromItsFirstFrame)
{
    startRecording();
    capture().streams.back()->firstFrame = env.loop.now() + 300ms;
    env.loop.advanceBy(1000ms);
    env.platform.keyboard.pressMouseElsewhere(platform::fake::FakeEventMonitors::Button::Left);
    env.loop.advanceBy(1000ms);
    // What was written is shorter than the clock's 2 s.
    auto answer = answerOf(stopAndFinish("AA", 1.55));
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["duration"], 1.55);
    EXPECT_EQ(answer["width"], 640);
    ASSERT_EQ(answer["clicks"].size(), 1u);
    EXPECT_NEAR(answer["clicks"][0]["t"].get<double>(), 0.7, 1e-9);
    std::vector<double> times;
    for (const auto& sample : answer["track"])
        times.push_back(sample["t"]);
    ASSERT_FALSE(times.empty());
    EXPECT_GE(times.front(), 0);
    EXPECT_LT(times.front(), 1.0 / 30 + 1e-9);
    EXPECT_LE(times.back(), 1.55);
    EXPECT_GT(times.back(), 1.55 - 1.0 / 30);
    // The file was read once, off the main thread, for both its size and its length.
    EXPECT_EQ(capture().reads, std::vector<fs::path> { recordings() / answer["file"]["name"].get<std::string>() });
}

// What a capture wrote into a file it finished is answered from the capture:
// on a busy computer a read of the file may come back with nothing.
TEST_F(RecordStopTest, AFinishedFileIsAnsweredWithWhatTheCaptureWrote)
{
    startRecording();
    env.loop.advanceBy(2000ms);
    auto reply = stop();
    capture().streams.back()->writtenVideo = platform::VideoFile { 1.93, 400, 300, true };
    capture().streams.back()->finish("AA");
    auto answer = answerOf(reply);
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["width"], 400);
    EXPECT_EQ(answer["height"], 300);
    EXPECT_EQ(answer["duration"], 1.93);
    EXPECT_TRUE(capture().reads.empty());
}

TEST_F(RecordStopTest, JoinedPiecesAreAnsweredWithWhatTheCapturesWroteWhenTheJoinedFileCantBeRead)
{
    startRecording();
    env.loop.advanceBy(1000ms);
    // The capture finishes its file and ends by itself: the next piece begins.
    capture().streams.back()->writtenVideo = platform::VideoFile { 0.9, 640, 400, false };
    capture().streams.back()->finish("AA");
    env.loop.runUntilIdle();
    beginPiece();
    env.loop.advanceBy(1000ms);
    auto reply = stop();
    capture().streams.back()->writtenVideo = platform::VideoFile { 1.0, 640, 400, false };
    capture().streams.back()->finish("BB");
    auto answer = answerOf(reply);
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["width"], 640);
    EXPECT_EQ(answer["height"], 400);
    EXPECT_EQ(answer["duration"], 1.9);
    EXPECT_EQ(test::readFile(recordings() / answer["file"]["name"].get<std::string>()), "AABB");
    EXPECT_TRUE(capture().reads.size() == 1) << "only the joined file is read";
}

// Where the capture can't follow the pointer, the answer has no track and no
// clicks rather than wrong ones, and says why.
TEST_F(RecordStopTest, WhereThePointerCantBeFollowedTheAnswerSaysWhyInsteadOfATrack)
{
    auto reply = start();
    capture().streams.back()->untrackedPointer = "the pointer is not known here";
    beginPiece();
    ASSERT_EQ(outcome(*reply), true);
    env.loop.advanceBy(1000ms);
    env.platform.keyboard.pressMouseElsewhere(platform::fake::FakeEventMonitors::Button::Left);
    env.loop.advanceBy(1000ms);
    auto answer = answerOf(stopAndFinish("AA", 2));
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["track"], json::array());
    EXPECT_EQ(answer["clicks"], json::array());
    EXPECT_EQ(answer["trackMissing"], "the pointer is not known here");
}

// Where the pointer comes with the capture's frames, the track is theirs
// (none off the video), not the desktop's pointer; clicks, which don't come,
// are missing and the answer says why.
TEST_F(RecordStopTest, WhereThePointerComesWithTheFramesTheTrackIsTheirs)
{
    auto reply = start();
    auto& stream = *capture().streams.back();
    stream.framesTellPointer = true;
    stream.unheardClicks = "clicks are not heard here";
    beginPiece();
    ASSERT_EQ(outcome(*reply), true);
    env.loop.advanceBy(100ms); // not told yet
    stream.pointerInFrames = platform::Point { 5.4, 7 };
    env.loop.advanceBy(100ms);
    stream.pointerInFrames = platform::Point { -500, -500 };
    env.loop.advanceBy(100ms);
    stream.pointerInFrames = platform::Point { 20, 30 };
    env.platform.keyboard.pressMouseElsewhere(platform::fake::FakeEventMonitors::Button::Left);
    env.loop.advanceBy(100ms);
    auto answer = answerOf(stopAndFinish("AA", 0.4));
    ASSERT_TRUE(answer.is_object()) << answer;
    std::set<std::pair<double, double>> places;
    for (const auto& sample : answer["track"])
        places.insert({ sample["x"].get<double>(), sample["y"].get<double>() });
    EXPECT_EQ(places, (std::set<std::pair<double, double>> { { 5, 7 }, { 20, 30 } })) << answer["track"];
    EXPECT_EQ(answer["clicks"], json::array());
    EXPECT_EQ(answer.value("clicksMissing", ""), "clicks are not heard here");
    EXPECT_FALSE(answer.contains("trackMissing")) << answer;
}

// Each piece's clock starts at its own first frame.
TEST_F(RecordStopTest, PiecesAreLinedUpByTheirFirstFrames)
{
    startRecording();
    capture().streams.back()->firstFrame = env.loop.now() + 200ms;
    env.loop.advanceBy(1000ms);
    interrupt("AA", 0.8);
    beginPiece();
    capture().streams.back()->firstFrame = env.loop.now() + 100ms;
    env.loop.advanceBy(400ms);
    env.platform.keyboard.pressMouseElsewhere(platform::fake::FakeEventMonitors::Button::Right);
    env.loop.advanceBy(600ms);
    auto answer = answerOf(stopAndFinish("BB", 0.9));
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_NEAR(answer["duration"].get<double>(), 1.7, 1e-9);
    // 1.4 s after the capture began is 0.3 s into the second piece's file.
    ASSERT_EQ(answer["clicks"].size(), 1u);
    EXPECT_NEAR(answer["clicks"][0]["t"].get<double>(), 0.8 + 0.3, 1e-9);
}

TEST_F(RecordStopTest, TheTwentyFirstInterruptionEndsTheRecordingAndKeepsIt)
{
    startRecording();
    for (int piece = 0; piece < ScreenRecorder::kMostResumes; ++piece) {
        env.loop.advanceBy(100ms);
        interrupt("P", 0.1);
        beginPiece();
    }
    EXPECT_EQ(capture().streams.back()->settings.file.filename().string().find(".part20.mp4") != std::string::npos, true);
    env.loop.advanceBy(100ms);
    interrupt("P", 0.1, "the display went away", 7);
    EXPECT_TRUE(capture().streams.empty());
    EXPECT_EQ(recordingEvents(), (std::vector<json> { { { "state", "ended" }, { "reason", "the display went away [7]" } } }));
    auto lines = activity();
    ASSERT_EQ(lines.size(), 21u);
    // Newest first.
    EXPECT_EQ(lines.front()["kind"], "info");
    EXPECT_EQ(lines.front()["by"], "brenthaw");
    EXPECT_EQ(lines.front()["text"],
        "This computer stopped the recording by itself at 0:02 (the display went away [7]): what was recorded until then is kept. "
        "It happens when the screen locks, the computer sleeps or the capture fails");
    ASSERT_EQ(env.platform.notifications.shown.size(), 1u);
    EXPECT_EQ(env.platform.notifications.shown[0].content.body,
        "This computer stopped the recording at 0:02. What was recorded until then is kept: stop it in the app to save it.");

    // Nothing runs any more, and a stop still saves the 21 pieces as one.
    env.loop.advanceBy(1s);
    auto answer = answerOf(stop());
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_NEAR(answer["duration"].get<double>(), 2.1, 1e-9);
    EXPECT_EQ(recordingFiles().size(), 1u);
    EXPECT_EQ(capture().joins.back().size(), 21u);
}

TEST_F(RecordStopTest, APieceThatCannotStartEndsWithTheInterruptionsReason)
{
    startRecording();
    env.loop.advanceBy(500ms);
    interrupt("AA", 0.5, "the screen locked", 0);
    beginPiece(std::string("no window"));
    EXPECT_EQ(recordingEvents(), (std::vector<json> { { { "state", "ended" }, { "reason", "the screen locked [0]" } } }));
    auto answer = answerOf(stop());
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["duration"], 0.5);
    // Only the first piece was written: it is the recording, nothing to join.
    EXPECT_TRUE(capture().joins.empty());
}

TEST_F(RecordStopTest, AStopWhileResumingEndsWithWhatWasRecorded)
{
    startRecording();
    env.loop.advanceBy(500ms);
    interrupt("AA", 0.5);
    ASSERT_EQ(capture().streams.size(), 1u);
    auto resuming = capture().streams.back()->settings.file;
    auto answer = answerOf(stop());
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["duration"], 0.5);
    env.loop.runUntilIdle();
    EXPECT_TRUE(capture().streams.empty());
    EXPECT_FALSE(fs::exists(resuming));
    EXPECT_TRUE(activity().empty());
}

TEST_F(RecordStopTest, WithTheAppGoneTheRecordingStillEnds)
{
    startRecording();
    auto* recorder = this->recorder();
    controller.reset();
    interrupt("AA", 0.5);
    beginPiece(std::string("no window"));
    EXPECT_EQ(recorder->endedBy(), "boom [-3]");
    EXPECT_TRUE(env.platform.notifications.shown.empty());
}

TEST_F(RecordStopTest, AFailedJoinKeepsThePiecesAndAnswersTheFirst)
{
    for (bool moveFails : { false, true }) {
        startRecording();
        auto final = capture().streams.back()->settings.file;
        env.loop.advanceBy(1000ms);
        interrupt("AA", 1.0);
        beginPiece();
        env.loop.advanceBy(1000ms);
        if (moveFails) {
            // The recording path is taken by a folder the joined file can't replace.
            fs::remove(final);
            fs::create_directories(final / "taken");
            capture().joinError.reset();
        } else {
            capture().joinError = "the sound tracks differ";
        }
        auto answer = answerOf(stopAndFinish("BB", 1.0));
        ASSERT_TRUE(answer.is_object()) << moveFails << ": " << answer;
        EXPECT_EQ(answer["src"], ".support/recordings/" + final.filename().string()) << moveFails;
        EXPECT_EQ(answer["duration"], 1.0) << moveFails;
        for (const auto& sample : answer["track"])
            EXPECT_LE(sample["t"].get<double>(), 1.0) << moveFails;
        EXPECT_EQ(recordingFiles(), (std::vector<std::string> { final.filename().string(), final.stem().string() + ".part1.mp4" }))
            << moveFails;
        fs::remove_all(recordings());
    }
}

} // namespace
