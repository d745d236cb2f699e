// How long an edited export of a 10 s 1920 × 1200 recording at 60 frames a
// second takes (a crop, one zoom, padding, rounded corners, a shadow and a
// gradient), beside the ffmpeg command line doing crop, scale and pad with
// the same x264 preset and quality on the same source.
// Run: build/bench/bench_export_speed

#include "core/ManualEventLoop.h"
#include "core/Process.h"
#include "screen/VideoExporter.h"
#include "support/ScopedTempHome.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

bool run(std::vector<std::string> arguments)
{
    core::ProcessOptions options;
    options.arguments = std::move(arguments);
    options.timeLimit = std::chrono::minutes(10);
    auto result = core::runProcess(options);
    if (!result.has_value() || !result.value().succeeded()) {
        std::fprintf(stderr, "%s failed: %s\n", options.arguments[0].c_str(),
            result.has_value() ? result.value().standardError.c_str() : result.error().message().c_str());
        return false;
    }
    return true;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main()
{
    test::ScopedTempHome home;
    auto source = home.path() / "recording.mp4";
    if (!run({ "ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1200:rate=60:duration=10", "-f", "lavfi",
            "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", source.string() }))
        return 1;

    nlohmann::json options = {
        { "crop", { { "x", 100 }, { "y", 100 }, { "width", 1600 }, { "height", 1000 } } },
        { "zooms", nlohmann::json::array({ { { "start", 3 }, { "end", 6 }, { "scale", 2 }, { "x", 800 }, { "y", 500 } } }) },
        { "padding", 40 },
        { "cornerRadius", 16 },
        { "shadow", 30 },
        { "background", { { "from", "#203040" }, { "to", "#a0b0c0" } } },
    };
    core::ManualEventLoop loop;
    bool ended = false;
    std::optional<std::string> error;
    auto start = Clock::now();
    screen::exportVideo(loop, source, home.path() / "edited.mp4", options, std::nullopt, [](double) {},
        [&](const std::optional<std::string>& failure) {
            ended = true;
            error = failure;
        });
    if (!loop.runUntil([&] { return ended; }, std::chrono::minutes(10)) || error) {
        std::fprintf(stderr, "export failed: %s\n", error.value_or("timed out").c_str());
        return 1;
    }
    double exportSeconds = secondsSince(start);

    start = Clock::now();
    if (!run({ "ffmpeg", "-hide_banner", "-v", "error", "-y", "-i", source.string(), "-vf",
            "crop=1600:1000:100:100,scale=1600:1000,pad=1680:1080:40:40:black", "-r", "60", "-c:v", "libx264", "-preset", "veryfast",
            "-crf", "18", "-c:a", "aac", (home.path() / "cli.mp4").string() }))
        return 1;
    double cliSeconds = secondsSince(start);

    std::printf("export   %.2f s\nffmpeg   %.2f s\nratio    %.2f (aim: at most 2)\n", exportSeconds, cliSeconds, exportSeconds / cliSeconds);
    return 0;
}
