#pragma once

// What every benchmark program needs: running the loop to a condition, medians and clocks.

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

// Runs the loop until `done` holds or `limit` passes. The loop sleeps while it
// waits, as the program's does; a slow tick rechecks conditions no event
// announces (a process gone), and a timer wakes it at the limit.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(180))
{
    bool expired = false;
    guint timer = g_timeout_add(static_cast<guint>(limit.count()), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    if (!expired)
        g_source_remove(timer);
    return done();
}

// Lets the loop run for `time`, waking only for its own events (so a count of
// the program's wake-ups meanwhile holds none of ours).
inline void settle(std::chrono::milliseconds time)
{
    bool done = false;
    g_timeout_add(static_cast<guint>(time.count()), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &done);
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The value below which the fraction of the values lies (0.95: the 95th percentile).
inline double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// What a program run to its end took: the time it ran and its CPU time.
struct ProgramRun {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Runs `line` (found on PATH) to its end; nothing when it can't start or
// does not end well.
inline std::optional<ProgramRun> runProgram(std::vector<std::string> line)
{
    std::vector<char*> argv;
    for (auto& argument : line)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t child = 0;
    if (line.empty() || posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        return std::nullopt;
    }
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return ProgramRun { secondsSince(start), seconds(usage.ru_utime) + seconds(usage.ru_stime) };
}

// Reads a process's /proc/<pid>/smaps: `mapping` gets each mapping's file name
// ("" for anonymous memory) and permissions, `field` each of its size lines
// after it ("Rss", in kB).
inline void readSmaps(const std::string& path, const std::function<void(const std::string& name, const std::string& permissions)>& mapping,
    const std::function<void(std::string_view key, long kilobytes)>& field)
{
    std::ifstream smaps(path);
    std::string line;
    while (std::getline(smaps, line)) {
        if (line.empty())
            continue;
        // A mapping's first line starts with its address range; its fields start with a capital.
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            std::istringstream fields(line);
            std::string range, permissions, offset, device, inode, name;
            fields >> range >> permissions >> offset >> device >> inode;
            std::getline(fields, name);
            name.erase(0, name.find_first_not_of(' '));
            mapping(name, permissions);
        } else if (auto colon = line.find(':'); colon != std::string::npos) {
            field(std::string_view(line).substr(0, colon), std::atol(line.c_str() + colon + 1));
        }
    }
}

} // namespace bench
