// What a long export costs the program while it runs: the process's peak
// memory above its level before the export, for a 1-minute and a 10-minute
// clip with sound (the same options), and the longest time the main loop
// went without a turn meanwhile, seen by a 5 ms timer on it. A short export
// runs first, unmeasured, so that what the first export loads once (the
// media framework's plugins) counts for neither; and the idle loop's own
// longest gap is measured as well, the machine's share of the stalls.
// Run: build/bench/bench_export_memory

#include "core/GLibEventLoop.h"
#include "core/Process.h"
#include "screen/VideoExporter.h"
#include "support/ScopedTempHome.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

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

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKilobytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

// The peak so far becomes the memory in use now.
bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return !clear.fail();
}

struct Figures {
    double peakMB = 0;
    double longestStallMs = 0;
    double seconds = 0;
};

// The longest gap between turns of the loop while it runs.
class LoopTicks {
public:
    LoopTicks() : m_last(g_get_monotonic_time()), m_source(g_timeout_add(5, &LoopTicks::tick, this)) { }
    ~LoopTicks() { g_source_remove(m_source); }
    double longestMs() const { return m_longest / 1000.0; }

private:
    static gboolean tick(gpointer data) noexcept
    {
        auto* self = static_cast<LoopTicks*>(data);
        gint64 now = g_get_monotonic_time();
        self->m_longest = std::max(self->m_longest, now - self->m_last);
        self->m_last = now;
        return G_SOURCE_CONTINUE;
    }
    gint64 m_last;
    gint64 m_longest = 0;
    guint m_source;
};

double idleStallMs(core::GLibEventLoop& loop, std::chrono::seconds span)
{
    LoopTicks ticks;
    loop.postDelayed(span, [&loop] { loop.quit(); });
    loop.run();
    return ticks.longestMs();
}

std::optional<Figures> measure(core::GLibEventLoop& loop, const std::filesystem::path& source, const std::filesystem::path& output)
{
    nlohmann::json options = {
        { "fps", 30 },
        { "padding", 20 },
        { "cornerRadius", 12 },
        { "background", { { "from", "#203040" }, { "to", "#a0b0c0" } } },
    };
    if (!resetPeak())
        return std::nullopt;
    long before = statusKilobytes("VmRSS");
    LoopTicks ticks;
    std::optional<std::string> error;
    auto start = std::chrono::steady_clock::now();
    screen::exportVideo(loop, source, output, options, std::nullopt, [](double) {},
        [&](const std::optional<std::string>& failure) {
            error = failure;
            loop.quit();
        });
    loop.run();
    if (error) {
        std::fprintf(stderr, "export failed: %s\n", error->c_str());
        return std::nullopt;
    }
    Figures figures;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.peakMB = (statusKilobytes("VmHWM") - before) / 1024.0;
    figures.longestStallMs = ticks.longestMs();
    return figures;
}

} // namespace

int main()
{
    test::ScopedTempHome home;
    core::GLibEventLoop loop;
    auto makeClip = [&](const std::string& name, int seconds) -> std::optional<std::filesystem::path> {
        auto source = home.path() / name;
        auto length = std::to_string(seconds);
        if (!run({ "ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x400:rate=30:duration=" + length, "-f",
                "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + length, "-c:v", "libx264", "-preset", "ultrafast",
                "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", source.string() }))
            return std::nullopt;
        return source;
    };
    auto warmUp = makeClip("warm-up.mp4", 5);
    if (!warmUp || !measure(loop, *warmUp, home.path() / "warm-up edited.mp4"))
        return 1;
    double idle = idleStallMs(loop, std::chrono::seconds(5));
    std::printf("idle main loop: longest gap %.1f ms over 5 s\n", idle);
    std::vector<std::pair<int, Figures>> results;
    for (int minutes : { 1, 10 }) {
        auto source = makeClip("clip" + std::to_string(minutes) + ".mp4", minutes * 60);
        if (!source)
            return 1;
        auto figures = measure(loop, *source, home.path() / ("edited" + std::to_string(minutes) + ".mp4"));
        if (!figures)
            return 1;
        results.emplace_back(minutes, *figures);
        std::printf("%2d min clip: peak memory +%.1f MB, longest main-loop stall %.1f ms, export %.1f s\n", minutes, figures->peakMB,
            figures->longestStallMs, figures->seconds);
    }
    double growth = results[1].second.peakMB - results[0].second.peakMB;
    double stall = std::max(results[0].second.longestStallMs, results[1].second.longestStallMs);
    std::printf("10 min against 1 min: %+.1f MB (aim: within 50 MB)\nlongest stall: %.1f ms (aim: at most 50 ms; the idle loop's own: %.1f ms)\n",
        growth, stall, idle);
    return 0;
}
