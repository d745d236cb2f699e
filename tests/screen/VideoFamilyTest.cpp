#include "screen/RecordTestSupport.h"

#include "files/FileHandles.h"
#include "screen/VideoFamily.h"
#include "screen/VideoTools.h"
#include "support/PageEvents.h"

#include <chrono>
#include <fstream>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::MediaFixtures;

// Sources: 10 s at 60 frames a second, the same turned a quarter, 1 s with a
// tone, and 1 s at 30 frames a second to export.
fs::path tenSeconds()
{
    return MediaFixtures::file("ten.mp4", [](const fs::path& file) {
        MediaFixtures::ffmpeg({ "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=60:duration=10", "-c:v", "libx264", "-preset", "ultrafast",
            "-pix_fmt", "yuv420p", file.string() });
    });
}

fs::path turned()
{
    return MediaFixtures::file("turned.mp4", [](const fs::path& file) {
        MediaFixtures::ffmpeg({ "-i", tenSeconds().string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", file.string() });
    });
}

fs::path withSound()
{
    return MediaFixtures::file("sound.mp4", [](const fs::path& file) {
        MediaFixtures::ffmpeg({ "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=1", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
            file.string() });
    });
}

fs::path oneSecond()
{
    return MediaFixtures::file("one.mp4", [](const fs::path& file) {
        MediaFixtures::ffmpeg({ "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
            "-pix_fmt", "yuv420p", file.string() });
    });
}

fs::path picture(const std::string& colour)
{
    return MediaFixtures::file(colour + ".png", [&](const fs::path& file) {
        MediaFixtures::ffmpeg({ "-f", "lavfi", "-i", "color=c=" + colour + ":size=64x64", "-frames:v", "1", file.string() });
    });
}

std::string fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct VideoFamilyTest : test::RecordTest {
    // The page's answer, once there is one.
    json await(const std::shared_ptr<platform::fake::RecordedReply>& reply)
    {
        EXPECT_TRUE(env.loop.runUntil([&] { return reply->answered; }, 300s)) << "no answer";
        return outcome(*reply);
    }
    std::string idOf(const fs::path& file) { return files::FileHandles("rec").fileIdForPath(file); }
    json info(const json& id) { return await(post({ { "action", "video" }, { "op", "info" }, { "id", id } })); }
    std::shared_ptr<platform::fake::RecordedReply> exportOf(const std::string& id, const json& options)
    {
        return post({ { "action", "video" }, { "op", "export" }, { "id", id }, { "options", options } });
    }
    json exported(const std::string& id, const json& options) { return await(exportOf(id, options)); }
    std::vector<json> exportEvents() { return test::pageEventDetails(test::fake(controller->webView()).evaluatedScripts, "export"); }
    fs::path exports() const { return controller->folder() / ".support" / "exports"; }
    // Every name in the exports folder, hidden ones included.
    std::vector<std::string> exportFiles() const
    {
        std::vector<std::string> names;
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(exports(), missing))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(VideoFamilyTest, InfoCountsTheFirstVideoTracksSamples)
{
    auto text = env.home.path() / "notes.txt";
    test::writeFile(text, "not a video at all\n");
    struct Case {
        const char* what;
        json id;
        json expected;
    };
    for (const auto& c : std::vector<Case> {
             { "10 s at 60 a second", idOf(tenSeconds()),
                 { { "duration", 10.0 }, { "frames", 600 }, { "fps", 60.0 }, { "width", 160 }, { "height", 120 }, { "audio", false },
                     { "bytes", fs::file_size(tenSeconds()) } } },
             { "turned a quarter: sides swapped", idOf(turned()),
                 { { "duration", 10.0 }, { "frames", 600 }, { "fps", 60.0 }, { "width", 120 }, { "height", 160 }, { "audio", false },
                     { "bytes", fs::file_size(turned()) } } },
             { "with sound", idOf(withSound()), nullptr },
             { "a text file", idOf(text), "refused: no video in it" },
             { "a file that is gone", idOf(env.home.path() / "gone.mp4"), "refused: no video in it" },
             { "an id the app doesn't have", "f_000000000000", "refused: info(fileId): a video the app recorded, exported or was given" },
             { "an id that is not text", 7, "refused: info(fileId): a video the app recorded, exported or was given" },
         }) {
        auto answer = info(c.id);
        if (c.expected.is_null()) {
            EXPECT_EQ(answer.value("audio", false), true) << c.what << ": " << answer;
            EXPECT_EQ(answer.value("frames", 0), 30) << c.what;
        } else {
            EXPECT_EQ(answer, c.expected) << c.what;
        }
    }
}

TEST_F(VideoFamilyTest, OutputNames)
{
    const fs::path source = "/videos/Take 3.final.mp4";
    struct Case {
        json options;
        std::string expected;
    };
    for (const auto& c : std::vector<Case> {
             { json::object(), "Take 3.final edited.mp4" },
             { { { "name", "clip/one" } }, "clip-one.mp4" },
             { { { "name", "Loud.MP4" } }, "Loud.MP4" },
             { { { "name", "a/b/c.Mp4" } }, "a-b-c.Mp4" },
             { { { "name", "movie.mov" } }, "movie.mov.mp4" },
             { { { "name", 5 } }, "Take 3.final edited.mp4" },
         })
        EXPECT_EQ(screen::exportFileName(c.options, source), c.expected) << c.options;
}

// An export with the defaults, its events and its answer, whose id names it afterwards.
TEST_F(VideoFamilyTest, ExportWritesTheEditedCopyAndAnswersItsFile)
{
    auto source = env.home.path() / "Clip.mp4";
    fs::copy_file(oneSecond(), source);
    auto answer = exported(idOf(source), json::object());
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["src"], ".support/exports/Clip edited.mp4");
    EXPECT_EQ(answer["file"]["name"], "Clip edited.mp4");
    EXPECT_FALSE(answer["file"].contains("path")) << "only with Full access";
    EXPECT_EQ(exportFiles(), std::vector<std::string> { "Clip edited.mp4" });

    auto events = exportEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (json { { "progress", 1.0 }, { "name", "Clip edited.mp4" } }));
    EXPECT_TRUE(controller->testLog().empty()) << "not in a test";

    auto measured = info(answer["file"]["id"]);
    EXPECT_EQ(measured["frames"], 60);
    EXPECT_EQ(measured["fps"], 60.0);
    EXPECT_EQ(measured["width"], 160);
}

// Refused before anything is written: the folder keeps what it had.
TEST_F(VideoFamilyTest, RefusedExportsWriteNothing)
{
    fs::create_directories(exports());
    auto own = exports() / "own.mp4";
    fs::copy_file(oneSecond(), own);
    auto source = idOf(oneSecond());
    const std::string nul("a\0b", 3);
    struct Case {
        const char* what;
        std::string id;
        json options;
        std::string expected;
    };
    for (const auto& c : std::vector<Case> {
             { "an id the app doesn't have", "f_ffffffffffff", json::object(),
                 "refused: export(fileId, {…}): a video the app recorded or the person gave" },
             { "a NUL in the name", source, { { "name", nul } }, "refused: export: the name can't hold control characters" },
             { "a line break in the name", source, { { "name", "two\nlines" } }, "refused: export: the name can't hold control characters" },
             { "the source's own name", idOf(own), { { "name", "own" } },
                 "refused: export: that name is the video's own: give the edited copy another name" },
             { "a background image the app doesn't have", source, { { "background", { { "image", "f_aaaaaaaaaaaa" } } } },
                 "refused: background {image}: a file id the app has (from zelk.files)" },
         }) {
        EXPECT_EQ(exported(c.id, c.options), c.expected) << c.what;
        EXPECT_EQ(exportFiles(), std::vector<std::string> { "own.mp4" }) << c.what;
        EXPECT_TRUE(exportEvents().empty()) << c.what << ": nothing was rendered";
    }
    EXPECT_EQ(fileBytes(own), fileBytes(oneSecond()));
}

TEST_F(VideoFamilyTest, AnExportsFolderThatIsALinkIsRefused)
{
    auto elsewhere = env.home.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(exports().parent_path());
    fs::create_directory_symlink(elsewhere, exports());
    EXPECT_EQ(exported(idOf(oneSecond()), json::object()), "refused: couldn't export: the app's .support folder is not a folder of its own");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(exportEvents().empty());
}

TEST_F(VideoFamilyTest, AFailedReExportKeepsThePreviousFile)
{
    auto source = idOf(oneSecond());
    // Made during a builder's test: only a written export counts in its log.
    controller->setTesting(true);
    auto first = exported(source, { { "name", "keep" }, { "end", 0.5 } });
    ASSERT_TRUE(first.is_object()) << first;
    auto written = fileBytes(exports() / "keep.mp4");
    EXPECT_EQ(controller->testLog(), std::vector<std::string> { "video exported: keep.mp4" });
    for (const auto& options : std::vector<json> {
             { { "name", "keep" }, { "padding", 400 }, { "width", 100 }, { "height", 100 } },
             { { "name", "keep" }, { "background", { { "image", "f_bbbbbbbbbbbb" } } } },
         }) {
        auto answer = exported(source, options);
        EXPECT_TRUE(answer.is_string() && answer.get<std::string>().starts_with("refused: ")) << answer;
        EXPECT_EQ(fileBytes(exports() / "keep.mp4"), written) << options;
        EXPECT_EQ(exportFiles(), std::vector<std::string> { "keep.mp4" }) << options;
    }
    EXPECT_EQ(controller->testLog(), std::vector<std::string> { "video exported: keep.mp4" });
}

TEST_F(VideoFamilyTest, ASecondExportToANameBeingWrittenIsRefused)
{
    auto source = idOf(tenSeconds());
    auto first = exportOf(source, { { "name", "busy" } });
    auto second = exportOf(source, { { "name", "busy.mp4" }, { "fps", 10 } });
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*second), "refused: export: busy.mp4 is still being written: wait for that export to end");
    auto answer = await(first);
    ASSERT_TRUE(answer.is_object()) << answer;
    auto video = test::streamsOf(test::probeVideo(exports() / "busy.mp4"), "video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].value("nb_read_frames", ""), "600") << "the first export's whole file";
    // Once written, the name is free again.
    EXPECT_TRUE(exported(source, { { "name", "busy" }, { "fps", 10 } }).is_object());
    EXPECT_EQ(exportFiles(), std::vector<std::string> { "busy.mp4" });
}

// The backdrop picture comes from the app's own file ids; a path the page
// puts in the options is never drawn.
TEST_F(VideoFamilyTest, APageSentBackgroundPathNeverShows)
{
    auto source = idOf(oneSecond());
    const std::string red = picture("red").string();
    struct Case {
        const char* what;
        json background;
        test::RGB expected;
    };
    for (const auto& c : std::vector<Case> {
             { "a gradient", { { "from", "#0000ff" }, { "to", "#0000ff" } }, { 0, 0, 255 } },
             { "a picture of the app's", { { "image", idOf(picture("lime")) } }, { 0, 255, 0 } },
             { "a colour", "#0000ff", { 0, 0, 255 } },
         }) {
        auto answer = exported(source, { { "name", "framed" }, { "padding", 20 }, { "fps", 10 }, { "end", 0.3 }, { "background", c.background },
                                           { "backgroundURL", red } });
        ASSERT_TRUE(answer.is_object()) << c.what << ": " << answer;
        auto frame = test::frameRGB(exports() / "framed.mp4", 1);
        auto corner = test::pixelAt(frame, 200, 6, 6);
        EXPECT_TRUE(test::near(corner, c.expected, 40)) << c.what << ": " << corner.red << "," << corner.green << "," << corner.blue;
    }
}

} // namespace
