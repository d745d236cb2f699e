#pragma once

// What every benchmark program needs: running the loop to a condition, medians and clocks.

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A page of fifty notes whose script ends with `ending`: the call that tells
// the host the page is ready, in whichever way the side measured listens.
inline std::string notesPage(std::string_view ending)
{
    std::string page = R"HTML(<!doctype html><html><head><meta charset="utf-8"><style>
body { font: 14px sans-serif; margin: 24px; } li { padding: 4px 0; }
</style></head><body><h1>Notes</h1><ul id="list"></ul><script>
for (let i = 0; i < 50; ++i) {
  const item = document.createElement('li');
  item.textContent = 'Note ' + i;
  document.getElementById('list').appendChild(item);
}
)HTML";
    page += ending;
    page += "\n</script></body></html>";
    return page;
}

#ifdef ZELKAI_BINARY
// The notes page for the program and its bare baseline alike: it tells the
// program it is ready where it runs in it.
inline const std::string kPage = notesPage("if (window.zelk) zelk.ready();");

// The program measured: this build's, unless ZELKAI_BENCH_PROGRAM names another.
inline std::string programBinary()
{
    const char* other = std::getenv("ZELKAI_BENCH_PROGRAM");
    return other && *other ? other : ZELKAI_BINARY;
}
#endif

// A process as /proc tells it.
struct ProcessInfo {
    pid_t parent = 0;
    std::string name;
    long ticks = 0; // user and system time
};

inline std::map<pid_t, ProcessInfo> processes()
{
    std::map<pid_t, ProcessInfo> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        ProcessInfo info;
        info.name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        char state;
        rest >> state >> info.parent;
        // Fields 5 to 13, then utime and stime.
        for (int skip = 0; skip < 9; ++skip)
            rest >> field;
        long user = 0, system = 0;
        rest >> user >> system;
        info.ticks = user + system;
        all[pid] = info;
    }
    return all;
}

struct Tree {
    std::set<pid_t> webProcesses;
    long ticks = 0;
    double cpuSeconds() const { return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)); }
};

// The process and everything below it: its web processes and the CPU time of all.
inline Tree treeOf(pid_t root)
{
    auto all = processes();
    Tree tree;
    for (const auto& [pid, info] : all) {
        bool below = pid == root;
        for (pid_t up = info.parent; !below && up > 1; up = all.count(up) ? all[up].parent : 0)
            below = up == root;
        if (!below)
            continue;
        tree.ticks += info.ticks;
        if (info.name.starts_with("WebKitWebProces"))
            tree.webProcesses.insert(pid);
    }
    return tree;
}

// A child started with the bench's environment, its output to a file.
struct Child {
    pid_t pid = 0;

    bool start(std::vector<std::string> line, const std::filesystem::path& output)
    {
        std::vector<char*> argv;
        for (auto& argument : line)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!started)
            pid = 0;
        return started;
    }

    // Whether it has ended; reaps it once and keeps its status.
    bool ended()
    {
        if (pid > 0 && !status && waitpid(pid, &reaped, WNOHANG) == pid)
            status = reaped;
        return status.has_value();
    }

    bool running() { return pid > 0 && !ended(); }

    void end()
    {
        if (!running())
            return;
        kill(pid, SIGTERM);
        if (!runUntil([&] { return ended(); }, std::chrono::seconds(20))) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    std::optional<int> status;
    int reaped = 0;

    ~Child() { end(); }
};

} // namespace bench
