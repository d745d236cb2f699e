// Starting shell commands for an app, in two measures:
// 1. Another app's bridge round trips (zelk.post('tokens'), one every 5 ms)
//    while one app starts 12 zelk.shell("true") at once, ten times: the worst
//    round trip and the main loop's longest gap, beside a quiet stretch and
//    beside 12 children started on the main thread, at idle and under 8 busy
//    loops; and the main thread's time on a processor and waiting for one.
// 2. zelk.shell("true") from the page, one after the other, against a bare
//    posix_spawn of `zsh -c true` whose pipes are read to their end, in
//    alternating rounds of the same run (with the shell's job started from
//    here, without the page, between them), once the other app is gone: the
//    medians of the rounds' means and their ratio.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_shell_start

#include "BenchSupport.h"
#include "BridgeWatch.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/PageStateActions.h"
#include "core/Environment.h"
#include "core/Process.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/TestFiles.h"
#include "system/ProcessJob.h"
#include "system/ShellFamily.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using nlohmann::json;
using Controller = host::HTMLExperienceWindowController;
using namespace std::chrono_literals;

constexpr int kRunsAtOnce = 12;
constexpr int kBursts = 10;
constexpr int kCallsPerRound = 40;
constexpr int kRounds = 9;
constexpr const char* kShell = "/usr/bin/zsh";

// `burst(n)` starts n commands at once and answers once all are over;
// `series(n)` runs n one after the other and answers their mean milliseconds
// (the page's clock counts whole milliseconds).
constexpr const char* kShellPage = R"HTML(<!doctype html><script>
window.burst = async (n) => {
  const all = await Promise.all([...Array(n).keys()].map(() => zelk.shell('true')));
  return all.filter((answer) => answer && answer.code === 0).length;
};
window.series = async (n) => {
  const start = performance.now();
  for (let i = 0; i < n; ++i) {
    const answer = await zelk.shell('true');
    if (!answer || answer.code !== 0) throw new Error('the command failed');
  }
  return (performance.now() - start) / n;
};
zelk.ready();
</script>)HTML";

// The value of an awaited expression in the page, or nothing.
std::optional<json> valueOf(platform::WebView& page, const std::string& expression)
{
    std::optional<core::Result<std::string>> answer;
    page.callAsyncFunction("return await (" + expression + ");", "{}", [&](core::Result<std::string> result) { answer = std::move(result); });
    if (!bench::runUntil([&] { return answer.has_value(); }, 120s) || !answer->has_value())
        return std::nullopt;
    return json::parse(answer->value(), nullptr, false);
}

// Processes that spin until they are ended.
class BusyLoops {
public:
    explicit BusyLoops(int count)
    {
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            char* argv[] = { const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>("while :; do :; done"), nullptr };
            // In a session of their own, as programs started elsewhere on the
            // desktop are: the system shares the processors between sessions.
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
            if (posix_spawn(&pid, argv[0], nullptr, &attributes, argv, environ) == 0)
                m_pids.push_back(pid);
            posix_spawnattr_destroy(&attributes);
        }
    }
    ~BusyLoops()
    {
        for (pid_t pid : m_pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> m_pids;
};

// The longest the main loop went without running a 1 ms timer, while it lives.
class LoopGaps {
public:
    LoopGaps()
        : m_last(bench::Clock::now())
        , m_source(g_timeout_add(1, [](gpointer data) -> gboolean {
            static_cast<LoopGaps*>(data)->tick();
            return G_SOURCE_CONTINUE;
        }, this))
    {
    }
    ~LoopGaps() { g_source_remove(m_source); }
    LoopGaps(const LoopGaps&) = delete;
    LoopGaps& operator=(const LoopGaps&) = delete;
    double worst()
    {
        tick();
        return m_worst;
    }

private:
    void tick()
    {
        m_worst = std::max(m_worst, bench::millisecondsSince(m_last));
        m_last = bench::Clock::now();
    }
    bench::Clock::time_point m_last;
    double m_worst = 0;
    guint m_source;
};

// The worst of one kind of burst: the victim's round trip and the main loop's gap.
struct Worst {
    double roundTrip = 0;
    double loopGap = 0;
    void add(const Worst& other)
    {
        roundTrip = std::max(roundTrip, other.roundTrip);
        loopGap = std::max(loopGap, other.loopGap);
    }
};

struct Victim {
    platform::WebView& page;

    json stats() { return json::parse(json::parse(test::evaluateInPage(page, "JSON.stringify(stats)")).get<std::string>()); }

    // The worst while `work` runs (it calls its argument once it is over).
    Worst worstDuring(const std::function<void(std::function<void()>)>& work)
    {
        int before = stats()["count"].get<int>();
        bench::runUntil([&] { return stats()["count"].get<int>() >= before + 2; }, 10s);
        test::evaluateInPage(page, "resetStats()");
        auto over = std::make_shared<bool>(false);
        LoopGaps gaps;
        work([over] { *over = true; });
        if (!bench::runUntil([&] { return *over; }, 120s))
            return { -1, -1 };
        double gap = gaps.worst();
        // A round trip still waiting comes in too.
        bench::settle(50ms);
        return { stats()["worst"].get<double>(), gap };
    }
};

// After `time`, calls `done`.
void after(std::chrono::milliseconds time, std::function<void()> done)
{
    g_timeout_add(static_cast<guint>(time.count()), [](gpointer data) -> gboolean {
        auto* finish = static_cast<std::function<void()>*>(data);
        (*finish)();
        delete finish;
        return G_SOURCE_REMOVE;
    }, new std::function<void()>(std::move(done)));
}

// The main thread's milliseconds on a processor and waiting for one, so far.
struct MainThreadTimes {
    double running = 0;
    double waiting = 0;
    static MainThreadTimes now()
    {
        unsigned long long running = 0, waiting = 0;
        if (FILE* file = std::fopen(("/proc/self/task/" + std::to_string(::getpid()) + "/schedstat").c_str(), "r")) {
            if (std::fscanf(file, "%llu %llu", &running, &waiting) != 2)
                running = waiting = 0;
            std::fclose(file);
        }
        return { running / 1e6, waiting / 1e6 };
    }
};

// The worst round trip of kBursts each of: a quiet 300 ms, the page's 12
// commands, and 12 children started on the main thread with their output read
// on threads (as the shell's runs were before).
void measureStalls(Victim& victim, platform::WebView& shellPage, const char* load)
{
    MainThreadTimes shellTimes;
    double shellElapsed = 0;
    Worst quiet, shell, mainThread;
    int answered = 0;
    for (int burst = 0; burst < kBursts; ++burst) {
        quiet.add(victim.worstDuring([](auto done) { after(300ms, done); }));
        auto timesBefore = MainThreadTimes::now();
        auto shellStart = bench::Clock::now();
        shell.add(victim.worstDuring([&](auto done) {
            shellPage.callAsyncFunction("return await burst(" + std::to_string(kRunsAtOnce) + ");", "{}",
                [&answered, done](core::Result<std::string> result) {
                    auto count = json::parse(result.has_value() ? result.value() : "null", nullptr, false);
                    answered += count.is_number() ? count.get<int>() : 0;
                    done();
                });
        }));
        shellElapsed += bench::millisecondsSince(shellStart);
        auto timesAfter = MainThreadTimes::now();
        shellTimes.running += timesAfter.running - timesBefore.running;
        shellTimes.waiting += timesAfter.waiting - timesBefore.waiting;
        std::vector<std::unique_ptr<core::ChildProcess>> children;
        mainThread.add(victim.worstDuring([&](auto done) {
            auto left = std::make_shared<int>(kRunsAtOnce);
            for (int i = 0; i < kRunsAtOnce; ++i) {
                children.push_back(std::make_unique<core::ChildProcess>(core::env().loop()));
                core::ProcessOptions options;
                options.arguments = { kShell, "-c", "true", "zsh" };
                options.standardInput = std::string();
                core::ChildProcess::Handlers handlers;
                handlers.exited = [left, done](core::ProcessResult) {
                    if (--*left == 0)
                        done();
                };
                if (!children.back()->start(options, std::move(handlers)).has_value() && --*left == 0)
                    done();
            }
        }));
        children.clear();
    }
    std::printf("%s, worst of %d bursts: round trip / main loop's longest gap\n", load, kBursts);
    std::printf("  quiet 300 ms:                       %7.1f / %6.1f ms\n", quiet.roundTrip, quiet.loopGap);
    std::printf("  %d zelk.shell(\"true\"):             %7.1f / %6.1f ms   (%d of %d answered)\n", kRunsAtOnce, shell.roundTrip,
        shell.loopGap, answered, kBursts * kRunsAtOnce);
    std::printf("    the main thread over those bursts: %.0f ms, of which %.0f on a processor and %.0f waiting for one\n",
        shellElapsed, shellTimes.running, shellTimes.waiting);
    std::printf("  %d started on the main thread:      %7.1f / %6.1f ms\n", kRunsAtOnce, mainThread.roundTrip, mainThread.loopGap);
    std::fflush(stdout);
}

// One posix_spawn of `zsh -c true` with its three pipes, both outputs read to
// their end and the child waited for; its milliseconds.
double bareRun()
{
    auto start = bench::Clock::now();
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    char* argv[] = { const_cast<char*>(kShell), const_cast<char*>("-c"), const_cast<char*>("true"), nullptr };
    pid_t pid = 0;
    int failed = posix_spawn(&pid, kShell, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : { in[0], out[1], err[1], in[1] })
        ::close(fd);
    pollfd fds[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    char buffer[4096];
    int open = 2;
    while (failed == 0 && open > 0 && ::poll(fds, 2, -1) > 0) {
        for (auto& fd : fds) {
            if (fd.fd >= 0 && fd.revents && ::read(fd.fd, buffer, sizeof buffer) <= 0) {
                fd.fd = -1;
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    if (failed != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return bench::millisecondsSince(start);
}

// The shell's job for `true`, started from here as the page's call starts
// it, without the page and its bridge: until its completion, in milliseconds.
double jobRun(const std::filesystem::path& home)
{
    sys::ProcessJob job;
    job.executable = kShell;
    job.arguments = { "-c", "true", "zsh" };
    job.workingFolder = home;
    job.addToolFolders = true;
    job.timeLimit = 60;
    job.passStandardError = true;
    job.owner = "shells";
    std::optional<bool> succeeded;
    job.completion = [&](sys::ProcessOutcome outcome) { succeeded = outcome.exitStatus == 0; };
    auto start = bench::Clock::now();
    sys::startProcessJob(std::move(job));
    if (!bench::runUntil([&] { return succeeded.has_value(); }, 60s) || !*succeeded)
        return -1;
    return bench::millisecondsSince(start);
}

void measureCost(platform::WebView& shellPage, const std::filesystem::path& home)
{
    std::vector<double> shell, job, bare;
    for (int round = 0; round < kRounds; ++round) {
        auto mean = valueOf(shellPage, "series(" + std::to_string(kCallsPerRound) + ")");
        if (!mean || !mean->is_number()) {
            std::fprintf(stderr, "the page's commands did not run\n");
            return;
        }
        shell.push_back(mean->get<double>());
        double total = 0;
        for (int i = 0; i < kCallsPerRound; ++i) {
            double time = jobRun(home);
            if (time < 0) {
                std::fprintf(stderr, "the job from here failed\n");
                return;
            }
            total += time;
        }
        job.push_back(total / kCallsPerRound);
        total = 0;
        for (int i = 0; i < kCallsPerRound; ++i) {
            double time = bareRun();
            if (time < 0) {
                std::fprintf(stderr, "the bare command failed\n");
                return;
            }
            total += time;
        }
        bare.push_back(total / kCallsPerRound);
    }
    double mine = bench::median(shell), fromHere = bench::median(job), base = bench::median(bare);
    std::printf("zsh -c true, median of %d rounds' means of %d, one after the other\n", kRounds, kCallsPerRound);
    std::printf("  bare posix_spawn, pipes read: %7.2f ms\n", base);
    std::printf("  the same job without the page: %6.2f ms   (ratio %.3f)\n", fromHere, fromHere / base);
    std::printf("  zelk.shell(\"true\"):           %7.2f ms\n", mine);
    std::printf("  ratio shell / bare:           %7.3f\n", mine / base);
    std::fflush(stdout);
}

} // namespace

int main()
{
    core::keepFreedMemoryForReuse(); // as the program does
    if (!test::startGtk()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    test::DesktopEnvironment desktop("app.zelkai.ShellBench", R"({"CFBundleIdentifier":"app.zelkai.ShellBench","CFBundleDisplayName":"ZelkAI"})");
    bridge::installBridge();
    auto& dispatcher = bridge::BridgeDispatcher::shared();
    bridge::installFoundationsFamily(dispatcher);
    sys::installShellFamily(dispatcher);
    bridge::installPageStateActions(dispatcher);
    host::HostServices::shared().setAccessPolicy(std::make_unique<bench::AllowEverything>());

    auto makeApp = [&](const std::string& id, const std::string& page) {
        auto folder = desktop.home.path() / "apps" / id;
        test::writeFile(folder / "index.html", page);
        registry::ZelkAIApps::Kind kind;
        kind.id = id;
        auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, id);
        controller->clearWebCache();
        return controller;
    };
    auto victim = makeApp("victim", bench::kRoundTripPage);
    auto shells = makeApp("shells", kShellPage);
    victim->window().show();
    if (!test::runMainLoopUntil([&] { return victim->pageReady() && shells->pageReady(); }, 60s)) {
        std::fprintf(stderr, "the pages never became ready\n");
        return 1;
    }
    Victim watcher { victim->webView().view() };
    auto& shellPage = shells->webView().view();
    if (valueOf(shellPage, "burst(1)") != json(1)) {
        std::fprintf(stderr, "zelk.shell does not answer\n");
        return 1;
    }

    std::printf("another app's round trips (one every 5 ms) while %d commands start at once\n", kRunsAtOnce);
    measureStalls(watcher, shellPage, "idle");
    {
        BusyLoops busy(8);
        measureStalls(watcher, shellPage, "8 busy loops");
    }
    // The other app's round trips would keep the main thread busy during the
    // page's commands but not during the bare ones, run on this thread.
    victim.reset();
    bench::settle(200ms);
    measureCost(shellPage, desktop.home.path());
    host::HostServices::shared().setAccessPolicy(nullptr);
    return 0;
}
