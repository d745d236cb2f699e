#include "screen/RecordTestSupport.h"

#include "screen/TestClip.h"
#include "screen/VideoTools.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// An app the builder is testing: its `record` calls are answered with made-up data.
struct TestRecordingTest : test::RecordTest {
    TestRecordingTest() { controller->setTesting(true); }

    json await(const std::shared_ptr<platform::fake::RecordedReply>& reply)
    {
        EXPECT_TRUE(env.loop.runUntil([&] { return reply->answered; }, 300s)) << "no answer";
        return outcome(*reply);
    }
    std::shared_ptr<platform::fake::RecordedReply> stop() { return post({ { "action", "record" }, { "op", "stop" } }); }
    fs::path recordings() const { return controller->folder() / ".support" / "recordings"; }
    std::vector<std::string> recordingFiles() const
    {
        std::vector<std::string> names;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(recordings(), missing))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(TestRecordingTest, OpsAnswerMadeUpWindowsAndRecordNothing)
{
    env.platform.grants.states = { { "screen", platform::PermissionState::NotAsked } };
    struct Case {
        std::string op;
        json expected;
        std::vector<std::string> log;
    };
    for (const auto& c : std::vector<Case> {
             { "pick", { { "kind", "window" }, { "id", 1 }, { "title", "Untitled" }, { "app", "TextEdit" } },
                 { "record picker (a test picks a made-up window)" } },
             { "windows", json::parse(R"([
                 {"id":1,"app":"TextEdit","title":"Untitled","x":120,"y":90,"width":800,"height":500},
                 {"id":2,"app":"Safari","title":"Inbox","x":300,"y":160,"width":1100,"height":700}])"),
                 {} },
             { "start", true, { "record start (a test records nothing; stop gives a made-up clip)" } },
             { "rewind", "refused: record: pick(), windows(), start({…}) or stop()", {} },
         }) {
        auto logged = controller->testLog().size();
        EXPECT_EQ(call({ { "action", "record" }, { "op", c.op }, { "options", { { "window", 77 } } } }), c.expected) << c.op;
        const auto& log = controller->testLog();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end()), c.log) << c.op;
    }
    EXPECT_TRUE(capture().requests.empty());
    EXPECT_TRUE(env.platform.grants.prompts.empty());
    EXPECT_EQ(screen::Recorders::shared().find("rec"), nullptr);
}

// The clip is written once, by one writer, under its name only when whole.
TEST_F(TestRecordingTest, TheFirstStopWritesTheClipAndLaterOnesAnswerFromIt)
{
    auto clip = recordings() / "test-clip-60s.mp4";
    auto first = stop();
    auto second = stop();
    env.loop.runUntilIdle();
    EXPECT_EQ(screen::TestClips::shared().writersAtWork(), 1u);
    EXPECT_FALSE(fs::exists(clip)) << "not under its name while it is written";
    EXPECT_FALSE(second->answered);

    auto answer = await(first);
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(await(second), answer);
    EXPECT_EQ(answer["src"], ".support/recordings/test-clip-60s.mp4");
    EXPECT_EQ(answer["file"]["name"], "test-clip-60s.mp4");
    EXPECT_TRUE(answer["file"]["id"].get<std::string>().starts_with("f_"));
    EXPECT_EQ(answer["duration"], 60);
    EXPECT_EQ(answer["width"], 1920);
    EXPECT_EQ(answer["height"], 1200);
    EXPECT_EQ(answer["track"].size(), 1801u);
    EXPECT_EQ(answer["clicks"].size(), 7u);
    EXPECT_EQ(answer["track"][0], (json { { "t", 0.0 }, { "x", 240.0 }, { "y", 360.0 } }));
    EXPECT_EQ(recordingFiles(), std::vector<std::string> { "test-clip-60s.mp4" });

    // From then on at once, from the same file.
    auto modified = fs::last_write_time(clip);
    auto third = stop();
    EXPECT_TRUE(third->answered);
    EXPECT_EQ(outcome(*third)["file"]["id"], answer["file"]["id"]);
    EXPECT_EQ(fs::last_write_time(clip), modified);

    auto probe = test::probeVideo(clip, test::Count::Packets);
    auto video = test::streamsOf(probe, "video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].value("codec_name", ""), "h264");
    EXPECT_EQ(video[0].value("width", 0), 1920);
    EXPECT_EQ(video[0].value("height", 0), 1200);
    EXPECT_EQ(video[0].value("nb_read_packets", ""), "3600");
    EXPECT_EQ(video[0].value("r_frame_rate", ""), "60/1");
    EXPECT_EQ(probe["format"].value("duration", ""), "60.000000");
    EXPECT_TRUE(test::streamsOf(probe, "audio").empty());

    // Frame 744 is 12.4 s in: its label, and a progress bar 48 pixels wide.
    auto frame = test::frameRGB(clip, 744);
    ASSERT_EQ(frame.size(), 1920u * 1200 * 3);
    auto labelPicture = test::MediaFixtures::folder() / "label.ppm";
    // The label's line alone: the square passes just below it then.
    test::writeFile(labelPicture, "P6\n1920 104\n255\n" + frame.substr(0, 1920 * 104 * 3));
    auto read = test::runTool({ "tesseract", labelPicture.string(), "stdout", "--psm", "7" }).standardOutput;
    EXPECT_NE(read.find("12.40 s"), std::string::npos) << read;
    EXPECT_NE(read.find("frame 744"), std::string::npos) << read;
    const test::RGB bar { 89, 97, 122 }, lane { 217, 222, 237 };
    // The bar's top edge is 1040 from the top; sample inside, away from the chroma edges.
    EXPECT_TRUE(test::near(test::pixelAt(frame, 1920, 160, 1060), bar));
    EXPECT_TRUE(test::near(test::pixelAt(frame, 1920, 180, 1060), lane));

    // Frame 0: the square centred 240 from the left and 360 from the top.
    frame = test::frameRGB(clip, 0);
    const test::RGB square { 59, 130, 245 };
    for (const auto& [x, y, inside] : std::vector<std::tuple<int, int, bool>> {
             { 240, 360, true }, { 205, 325, true }, { 275, 395, true }, { 195, 360, false }, { 285, 360, false }, { 240, 315, false },
             { 240, 405, false } })
        EXPECT_EQ(test::near(test::pixelAt(frame, 1920, x, y), square), inside) << x << "," << y;

    // The video family works on the clip for real, and says so in the test log.
    auto exported = await(post({ { "action", "video" }, { "op", "export" }, { "id", answer["file"]["id"] },
        { "options", { { "crop", { { "width", 320 }, { "height", 200 } } }, { "end", 0.2 }, { "fps", 10 } } } }));
    ASSERT_TRUE(exported.is_object()) << exported;
    EXPECT_EQ(controller->testLog(), std::vector<std::string> { "video exported: test-clip-60s edited.mp4" });
}

TEST_F(TestRecordingTest, AClipThatCantBeWrittenLeavesNothing)
{
    // Something else holds the recordings folder's name.
    fs::create_directories(controller->folder() / ".support");
    test::writeFile(recordings(), "not a folder");
    auto answer = await(stop());
    EXPECT_EQ(answer, "refused: couldn't make the test clip");
    EXPECT_EQ(screen::TestClips::shared().writersAtWork(), 0u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(controller->folder() / ".support"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "recordings" });
}

} // namespace
