// What the 0.5 s file poll of a shown app costs: CPU time per second of
// polling an app folder of 10, 1,000 and 10,000 files (in 10 folders, with a
// hidden repository beside them that the poll skips), when every poll walks
// the folder (as it does when its folders can't be watched) and when the
// folders are watched and nothing changes.
// Run: build/bench/bench_folder_poll

#include "core/ManualEventLoop.h"
#include "host/FilePoll.h"
#include "host/FolderSnapshot.h"
#include "support/ScopedTempHome.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {

double cpuSeconds()
{
    timespec time {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return time.tv_sec + time.tv_nsec / 1e9;
}

// CPU milliseconds per second of polling, at two polls a second.
template<typename Poll>
double costPerSecond(int rounds, const Poll& poll)
{
    double start = cpuSeconds();
    for (int round = 0; round < rounds; ++round)
        poll();
    return (cpuSeconds() - start) / rounds * 2 * 1000;
}

} // namespace

int main()
{
    test::ScopedTempHome home;
    core::ManualEventLoop loop;
    std::printf("file poll, two polls a second: CPU per second of polling (goal: <= 3 ms at 1,000 files, <= 20 ms at 10,000)\n");
    for (int files : { 10, 1000, 10000 }) {
        auto folder = home.path() / ("app" + std::to_string(files));
        for (int index = 0; index < files; ++index) {
            auto sub = folder / ("part" + std::to_string(index % 10));
            std::filesystem::create_directories(sub);
            std::ofstream(sub / ("file" + std::to_string(index) + ".js")) << "// " << index << "\n";
        }
        for (int index = 0; index < 2000; ++index) {
            auto objects = folder / ".git" / "objects" / std::to_string(index % 50);
            std::filesystem::create_directories(objects);
            std::ofstream(objects / std::to_string(index)) << index;
        }

        host::FolderSnapshot::of(folder);
        size_t entries = 0;
        double walking = costPerSecond(files >= 10000 ? 40 : 200, [&] { entries += host::FolderSnapshot::of(folder).digest.size(); });

        int changes = 0;
        host::FilePoll poll(folder, loop, [&] { ++changes; });
        poll.noteLoad();
        poll.start();
        poll.check();
        double watched = costPerSecond(20000, [&] { poll.check(); });
        bool watching = poll.isWatching();
        poll.stop();

        std::printf("  %6d files: walking %7.2f ms   watched %7.3f ms%s%s\n", files, walking, watched,
            host::FolderSnapshot::of(folder).complete ? "" : "   (the walk stops at its entry limit)",
            watching ? "" : "   (not watched: every poll walked)");
        if (entries == 0 || changes != 0)
            std::printf("  (no digest, or a change reported while nothing changed)\n");
    }
    return 0;
}
