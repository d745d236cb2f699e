#include "core/ManualEventLoop.h"
#include "core/Process.h"
#include "screen/VideoExporter.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

core::ProcessResult run(std::vector<std::string> arguments)
{
    core::ProcessOptions options;
    options.arguments = std::move(arguments);
    options.timeLimit = 120s;
    auto result = core::runProcess(options);
    EXPECT_TRUE(result.has_value() && result.value().succeeded())
        << options.arguments[0] << ": " << (result.has_value() ? result.value().standardError : result.error().message());
    return result.has_value() ? result.value() : core::ProcessResult {};
}

// The first video stream's facts by ffprobe, frames counted.
json probe(const fs::path& file)
{
    auto result = run({ "ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json", file.string() });
    auto parsed = json::parse(result.standardOutput, nullptr, false);
    return parsed.is_discarded() ? json::object() : parsed;
}

json videoStream(const json& facts)
{
    for (const auto& stream : facts.value("streams", json::array())) {
        if (stream.value("codec_type", "") == "video")
            return stream;
    }
    return json::object();
}

json soundStream(const json& facts)
{
    for (const auto& stream : facts.value("streams", json::array())) {
        if (stream.value("codec_type", "") == "audio")
            return stream;
    }
    return json::object();
}

// How alike frame `frame` of `a` is to frame `otherFrame` of `b` (SSIM of all planes).
double similarity(const fs::path& a, int frame, const fs::path& b, int otherFrame)
{
    auto graph = "[0:v]select='eq(n," + std::to_string(frame) + ")'[a];[1:v]select='eq(n," + std::to_string(otherFrame) + ")'[b];[a][b]ssim";
    auto result = run({ "ffmpeg", "-hide_banner", "-nostats", "-i", a.string(), "-i", b.string(), "-filter_complex", graph, "-f", "null", "-" });
    std::smatch match;
    if (!std::regex_search(result.standardError, match, std::regex("All:([0-9.]+)")))
        return 0;
    return std::stod(match[1]);
}

// One frame as RGB bytes.
std::string frameAt(const fs::path& file, double at)
{
    return run({ "ffmpeg", "-hide_banner", "-v", "error", "-ss", std::to_string(at), "-i", file.string(), "-frames:v", "1", "-f", "rawvideo",
                   "-pix_fmt", "rgb24", "-" })
        .standardOutput;
}

// The sound's zero crossings a second, mono, from `from` for `length` seconds.
double pitch(const fs::path& file, double from, double length)
{
    auto raw = run({ "ffmpeg", "-hide_banner", "-v", "error", "-ss", std::to_string(from), "-t", std::to_string(length), "-i", file.string(),
        "-vn", "-ac", "1", "-ar", "48000", "-f", "f32le", "-" })
                   .standardOutput;
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    return samples.empty() ? 0 : crossings / 2.0 / (samples.size() / 48000.0);
}

struct ExportVideoTest : testing::Test {
    // Sources, each made when a test first needs it: a 10 s test picture at
    // 60 frames a second, the same turned a quarter, and 12 s with a 440 Hz tone.
    static void TearDownTestSuite()
    {
        if (!folder().empty())
            fs::remove_all(folder());
        folder().clear();
    }
    static fs::path& folder()
    {
        static fs::path made;
        return made;
    }
    static fs::path source(const char* name, const std::function<void(const fs::path&)>& make)
    {
        if (folder().empty()) {
            std::string pattern = (fs::temp_directory_path() / "export-sources-XXXXXX").string();
            folder() = mkdtemp(pattern.data());
        }
        auto file = folder() / name;
        if (!fs::exists(file))
            make(file);
        return file;
    }
    static fs::path plain()
    {
        return source("plain.mp4", [](const fs::path& file) {
            run({ "ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=60:duration=10", "-c:v", "libx264",
                "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string() });
        });
    }
    // 2 s at 15 frames a second: each shown by four frames of an export at 60.
    static fs::path slow()
    {
        return source("slow.mp4", [](const fs::path& file) {
            run({ "ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=15:duration=2", "-c:v", "libx264",
                "-preset", "ultrafast", "-pix_fmt", "yuv420p", file.string() });
        });
    }
    static fs::path turned()
    {
        return source("turned.mp4", [](const fs::path& file) {
            run({ "ffmpeg", "-hide_banner", "-v", "error", "-i", plain().string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", file.string() });
        });
    }
    static fs::path tone()
    {
        return source("tone.mp4", [](const fs::path& file) {
            run({ "ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=60:duration=12", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                "aac", "-shortest", file.string() });
        });
    }

    // Exports and waits for the end; the error, or none.
    std::optional<std::string> exportTo(const fs::path& source, const fs::path& output, const json& options)
    {
        bool ended = false;
        std::optional<std::string> error;
        screen::exportVideo(
            loop, source, output, options, std::nullopt, [this](double fraction) { progress.push_back(fraction); },
            [&](const std::optional<std::string>& failure) {
                EXPECT_FALSE(ended) << "a second end";
                ended = true;
                error = failure;
            });
        EXPECT_TRUE(loop.runUntil([&] { return ended; }, 180s));
        return error;
    }

    fs::path output(const char* name) const { return home.path() / name; }

    test::ScopedTempHome home;
    core::ManualEventLoop loop;
    std::vector<double> progress;
};

TEST_F(ExportVideoTest, DefaultsGiveEveryFrameAtSixtyASecond)
{
    auto out = output("plain edited.mp4");
    ASSERT_EQ(exportTo(plain(), out, json::object()), std::nullopt);
    auto video = videoStream(probe(out));
    EXPECT_EQ(video.value("nb_read_frames", ""), "600");
    EXPECT_EQ(video.value("r_frame_rate", ""), "60/1");
    EXPECT_EQ(video.value("width", 0), 320);
    EXPECT_EQ(video.value("height", 0), 240);
    EXPECT_GT(similarity(out, 240, plain(), 240), 0.98);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(ExportVideoTest, CropWithPaddingAndTurnedSources)
{
    auto cropped = output("cropped.mp4");
    ASSERT_EQ(exportTo(tone(), cropped,
                  { { "crop", { { "x", 11 }, { "y", 7 }, { "width", 201 }, { "height", 101 } } }, { "padding", 20 }, { "fps", 10 },
                      { "end", 1 } }),
        std::nullopt);
    auto video = videoStream(probe(cropped));
    EXPECT_EQ(video.value("width", 0), 242);
    EXPECT_EQ(video.value("height", 0), 142);
    EXPECT_EQ(video.value("nb_read_frames", ""), "10");

    auto read = screen::readExportSource(turned());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read.value().facts.width, 240);
    EXPECT_EQ(read.value().facts.height, 320);
    auto upright = output("turned.mp4");
    ASSERT_EQ(exportTo(turned(), upright, { { "end", 0.5 } }), std::nullopt);
    video = videoStream(probe(upright));
    EXPECT_EQ(video.value("width", 0), 240);
    EXPECT_EQ(video.value("height", 0), 320);
    EXPECT_EQ(video.value("nb_read_frames", ""), "30");
    // Upright the way ffmpeg turns the source when it reads it.
    EXPECT_GT(similarity(upright, 10, turned(), 10), 0.98);
}

TEST_F(ExportVideoTest, ASlowerSourceRepeatsEachFrameUntilTheNext)
{
    auto out = output("repeated.mp4");
    ASSERT_EQ(exportTo(slow(), out, { { "padding", 8 } }), std::nullopt);
    EXPECT_EQ(videoStream(probe(out)).value("nb_read_frames", ""), "120");
    // The padded picture against its source: crop it back out.
    auto picture = output("repeated-picture.mp4");
    run({ "ffmpeg", "-hide_banner", "-v", "error", "-i", out.string(), "-vf", "crop=320:240:8:8", "-c:v", "libx264", "-preset",
        "ultrafast", "-qp", "0", picture.string() });
    for (int source : { 5, 20 }) {
        double first = similarity(picture, 4 * source, slow(), source);
        EXPECT_GT(first, 0.97) << source;
        EXPECT_GT(similarity(picture, 4 * source + 3, slow(), source), 0.97) << source;
        EXPECT_LT(similarity(picture, 4 * source + 3, slow(), source + 1), first - 0.02) << source;
        EXPECT_GT(similarity(picture, 4 * source + 4, slow(), source + 1), 0.97) << source;
    }
}

TEST_F(ExportVideoTest, SlicesPlayAtTheirSpeedsWithThePitchKept)
{
    auto out = output("sliced.mp4");
    json slices = json::array({ { { "start", 2 }, { "end", 4 }, { "speed", 2 } }, { { "start", 10 }, { "end", 11 } } });
    ASSERT_EQ(exportTo(tone(), out, { { "slices", slices } }), std::nullopt);
    auto facts = probe(out);
    auto video = videoStream(facts);
    EXPECT_EQ(video.value("nb_read_frames", ""), "120");
    EXPECT_NEAR(std::stod(facts["format"].value("duration", "0")), 2, 0.05);
    // Frames at 0.5 s and 1.5 s show the source at 3.0 s and 10.5 s, not a frame beside.
    double match = similarity(out, 30, tone(), 180);
    EXPECT_GT(match, 0.98);
    EXPECT_GT(similarity(out, 90, tone(), 630), 0.98);
    EXPECT_LT(similarity(out, 30, tone(), 181), match - 0.02);

    auto sound = soundStream(facts);
    EXPECT_EQ(sound.value("codec_name", ""), "aac");
    EXPECT_NEAR(pitch(out, 0.2, 0.6), 440, 10);
    EXPECT_NEAR(pitch(out, 1.2, 0.6), 440, 10);
}

TEST_F(ExportVideoTest, SlicesRunningBackwardsAndOverlapping)
{
    auto out = output("back.mp4");
    json slices = json::array({ { { "start", 5 }, { "end", 6 } }, { { "start", 1 }, { "end", 2 } }, { { "start", 1.5 }, { "end", 2.5 } } });
    ASSERT_EQ(exportTo(plain(), out, { { "slices", slices }, { "fps", 10 } }), std::nullopt);
    EXPECT_EQ(videoStream(probe(out)).value("nb_read_frames", ""), "30");
    EXPECT_GT(similarity(out, 5, plain(), 330), 0.98);
    EXPECT_GT(similarity(out, 12, plain(), 72), 0.98);
    EXPECT_GT(similarity(out, 25, plain(), 120), 0.98);
}

TEST_F(ExportVideoTest, TrimFromTwoSecondsToTheEnd)
{
    auto out = output("trimmed.mp4");
    ASSERT_EQ(exportTo(plain(), out, { { "start", 2 }, { "fps", 30 } }), std::nullopt);
    EXPECT_EQ(videoStream(probe(out)).value("nb_read_frames", ""), "240");
    EXPECT_GT(similarity(out, 0, plain(), 120), 0.98);
    EXPECT_GT(similarity(out, 150, plain(), 420), 0.98);
}

TEST_F(ExportVideoTest, FramedPictureOverItsBackdrop)
{
    auto out = output("framed.mp4");
    auto green = home.path() / "green.mp4";
    run({ "ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i", "color=c=0x00ff00:size=160x120:rate=30:duration=1", "-c:v", "libx264",
        "-preset", "ultrafast", "-pix_fmt", "yuv420p", green.string() });
    json options = { { "padding", 40 }, { "cornerRadius", 24 }, { "fps", 30 },
        { "background", { { "from", "#000000" }, { "to", "#ffffff" }, { "angle", 90 } } } };
    ASSERT_EQ(exportTo(green, out, options), std::nullopt);
    auto frame = frameAt(out, 0.5);
    const int width = 240, height = 200;
    ASSERT_EQ(frame.size(), static_cast<size_t>(width * height * 3));
    auto at = [&](int x, int y) {
        const auto* p = reinterpret_cast<const unsigned char*>(frame.data()) + (y * width + x) * 3;
        return std::array<int, 3> { p[0], p[1], p[2] };
    };
    EXPECT_LT(at(2, 100)[0], 30); // the gradient's dark left edge
    EXPECT_GT(at(237, 100)[0], 225); // and its light right one
    auto centre = at(120, 100);
    EXPECT_LT(centre[0], 40);
    EXPECT_GT(centre[1], 215);
    // The picture's rounded corner shows the backdrop, grey there.
    auto corner = at(42, 42);
    EXPECT_GT(corner[0], 20);
    EXPECT_NEAR(corner[0], corner[1], 25);
}

TEST_F(ExportVideoTest, FailuresEndOnceWithoutAFullProgress)
{
    auto sound = home.path() / "sound.m4a";
    run({ "ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac", sound.string() });
    // Before any option is read.
    EXPECT_EQ(exportTo(sound, output("never.mp4"), { { "crop", { { "width", 0 }, { "height", 0 } } } }), "no video in it");
    EXPECT_FALSE(fs::exists(output("never.mp4")));
    EXPECT_EQ(exportTo(home.path() / "missing.mp4", output("never.mp4"), json::object()), "no video in it");
    EXPECT_EQ(exportTo(plain(), output("never.mp4"), { { "padding", 200 }, { "width", 400 }, { "height", 300 } }),
        "the crop and padding leave no picture");

    // The encoder can't write: an error, and progress never reaches 1.
    auto failure = exportTo(plain(), home.path() / "no folder" / "out.mp4", { { "end", 1 } });
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
    EXPECT_EQ(std::find(progress.begin(), progress.end(), 1.0), progress.end());
}

} // namespace
