// What the 0.5 s file poll of a shown app costs: CPU time per second of
// polling an app folder of 10, 1,000 and 10,000 files (in 10 folders, with a
// hidden repository beside them that the poll skips).
// Run: build/bench/bench_folder_poll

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

} // namespace

int main()
{
    test::ScopedTempHome home;
    std::printf("file poll, two snapshots a second\n");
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
        const int rounds = files >= 10000 ? 40 : 200;
        double start = cpuSeconds();
        size_t entries = 0;
        for (int round = 0; round < rounds; ++round)
            entries += host::FolderSnapshot::of(folder).digest.size();
        double perSnapshot = (cpuSeconds() - start) / rounds;
        std::printf("  %6d files: %7.3f ms per snapshot, %7.2f ms of CPU per second of polling%s\n", files, perSnapshot * 1000,
            perSnapshot * 2 * 1000, host::FolderSnapshot::of(folder).complete ? "" : " (walk stopped at its entry limit)");
        if (entries == 0)
            std::printf("  (no digest)\n");
    }
    return 0;
}
