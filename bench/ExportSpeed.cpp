// How long an export takes beside the ffmpeg command line doing the same
// geometry with the same x264 preset and quality on the same source, the two
// in turn, several rounds, medians printed:
// - a 12 s 1440 × 900 recording at 30 frames a second with sound (what the
//   recorder writes), padded to 1280 × 800: ffmpeg scale + pad;
// - an edited export of a 10 s 1920 × 1200 recording at 60 frames a second
//   (a crop, one zoom, padding, rounded corners, a shadow and a gradient):
//   ffmpeg crop, scale and pad.
// Wall time and processor time (of this process during the export, of the
// ffmpeg process) are both printed: the export steps back for the windows (a
// nice value), so ffmpeg runs at the same one to be fair on a busy machine.
// Run: build/bench/bench_export_speed [rounds]

#include "BenchSupport.h"
#include "core/ManualEventLoop.h"
#include "core/Process.h"
#include "screen/VideoExporter.h"
#include "support/ScopedTempHome.h"

#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The export's own nice value.
constexpr int kExportNiceness = 10;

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

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

double selfCpu()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double wall = -1;
    double cpu = -1;
    bool ok() const { return wall >= 0; }
};

Timing exportWith(const std::filesystem::path& source, const std::filesystem::path& output, const nlohmann::json& options)
{
    core::ManualEventLoop loop;
    bool ended = false;
    std::optional<std::string> error;
    double cpu = selfCpu();
    auto start = bench::Clock::now();
    screen::exportVideo(loop, source, output, options, std::nullopt, [](double) {},
        [&](const std::optional<std::string>& failure) {
            ended = true;
            error = failure;
        });
    if (!loop.runUntil([&] { return ended; }, std::chrono::minutes(10)) || error) {
        std::fprintf(stderr, "export failed: %s\n", error.value_or("timed out").c_str());
        return {};
    }
    return { bench::secondsSince(start), selfCpu() - cpu };
}

// ffmpeg at the export's nice value, timed by its own usage.
Timing ffmpegWith(std::vector<std::string> arguments)
{
    std::vector<std::string> line = { "nice", "-n", std::to_string(kExportNiceness), "ffmpeg", "-hide_banner", "-v", "error", "-y" };
    line.insert(line.end(), arguments.begin(), arguments.end());
    auto run = bench::runProgram(std::move(line));
    if (!run)
        return {};
    return { run->wallSeconds, run->cpuSeconds };
}

struct Case {
    const char* what;
    double aim; // the ratio it should stay under
    std::filesystem::path source;
    nlohmann::json options;
    std::vector<std::string> ffmpeg; // after the input
    std::vector<Timing> program, bare;
};

void report(const Case& c)
{
    std::vector<double> wall, cpu, bareWall, bareCpu;
    for (const auto& t : c.program) {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    for (const auto& t : c.bare) {
        bareWall.push_back(t.wall);
        bareCpu.push_back(t.cpu);
    }
    double w = bench::median(wall), bw = bench::median(bareWall), u = bench::median(cpu), bu = bench::median(bareCpu);
    std::printf("%s (medians of %zu rounds)\n  export   %.2f s, CPU %.2f s\n  ffmpeg   %.2f s, CPU %.2f s\n  ratio    %.2f wall, %.2f "
                "CPU (aim: at most %.1f)\n",
        c.what, wall.size(), w, u, bw, bu, w / bw, u / bu, c.aim);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    test::ScopedTempHome home;
    auto recording = home.path() / "recording.mp4";
    if (!run({ "ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1440x900:rate=30:duration=12", "-f", "lavfi",
            "-i", "sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", recording.string() }))
        return 1;
    auto edited = home.path() / "edited.mp4";
    if (!run({ "ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1200:rate=60:duration=10", "-f", "lavfi",
            "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", edited.string() }))
        return 1;

    // 40 px of padding leave 1200 × 720 inside 1280 × 800: the 1440 × 900
    // picture fits at 0.8, 1152 × 720, centred at (64, 40).
    std::vector<Case> cases;
    cases.push_back({ "a 12 s 1440x900 recording padded to 1280x800", 1.3, recording,
        { { "width", 1280 }, { "height", 800 }, { "padding", 40 } },
        { "-vf", "scale=1152:720,pad=1280:800:64:40:black", "-r", "60", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt",
            "yuv420p", "-c:a", "aac", "-b:a", "160k" },
        {}, {} });
    cases.push_back({ "an edited 10 s 1920x1200 recording (crop, zoom, corners, shadow, gradient)", 2, edited,
        {
            { "crop", { { "x", 100 }, { "y", 100 }, { "width", 1600 }, { "height", 1000 } } },
            { "zooms", nlohmann::json::array({ { { "start", 3 }, { "end", 6 }, { "scale", 2 }, { "x", 800 }, { "y", 500 } } }) },
            { "padding", 40 },
            { "cornerRadius", 16 },
            { "shadow", 30 },
            { "background", { { "from", "#203040" }, { "to", "#a0b0c0" } } },
        },
        { "-vf", "crop=1600:1000:100:100,scale=1600:1000,pad=1680:1080:40:40:black", "-r", "60", "-c:v", "libx264", "-preset", "veryfast",
            "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "160k" },
        {}, {} });

    for (int round = 0; round < rounds; ++round) {
        for (auto& c : cases) {
            auto program = exportWith(c.source, home.path() / "exported.mp4", c.options);
            std::vector<std::string> arguments = { "-i", c.source.string() };
            arguments.insert(arguments.end(), c.ffmpeg.begin(), c.ffmpeg.end());
            arguments.push_back((home.path() / "cli.mp4").string());
            auto bare = ffmpegWith(arguments);
            if (!program.ok() || !bare.ok())
                return 1;
            c.program.push_back(program);
            c.bare.push_back(bare);
            std::printf("round %d, %s: export %.2f s (CPU %.2f s), ffmpeg %.2f s (CPU %.2f s)\n", round + 1, c.what, program.wall, program.cpu,
                bare.wall, bare.cpu);
            std::fflush(stdout);
        }
    }
    for (const auto& c : cases)
        report(c);
    return 0;
}
