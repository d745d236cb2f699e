// Quitting with fifty apps: the real program started in a fresh profile
// holding fifty apps, as at login (each app's page loaded, its window not
// shown), against a bare tray program whose fifty web views load the same
// page, in turn in one run. Once a side has all its web processes and has
// gone quiet, it is sent SIGTERM (the quit item's way out); the time is
// until the process has ended, and until its web processes have too.
// Run: bash scripts/with-desktop.sh build/bench/bench_app_quit [rounds]
// (ZELKAI_BENCH_PROGRAM names another build of the program to run instead.)

#include "BenchSupport.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bench::Child;
using bench::Clock;
using bench::Tree;
using bench::treeOf;

constexpr int kApps = 50;
constexpr int kDefaultRounds = 5;
// A side is quiet once its processes used less than this share of one core for a second.
constexpr double kQuietShare = 0.1;

using bench::kPage;
using bench::programBinary;

// Waits until `pages` web processes run below the side and it has gone quiet.
std::optional<std::set<pid_t>> waitSettled(Child& side, int pages)
{
    static const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    Tree last = treeOf(side.pid);
    auto lastAt = Clock::now();
    std::optional<std::set<pid_t>> settled;
    bench::runUntil([&] {
        if (!side.running())
            return true;
        if (bench::secondsSince(lastAt) < 1.0)
            return false;
        Tree now = treeOf(side.pid);
        double share = (now.ticks - last.ticks) / ticksPerSecond / bench::secondsSince(lastAt);
        bool quiet = static_cast<int>(now.webProcesses.size()) >= pages && share < kQuietShare;
        last = now;
        lastAt = Clock::now();
        if (quiet)
            settled = now.webProcesses;
        return quiet;
    }, 300s);
    return settled;
}

struct Quit {
    double processEnded = 0; // ms
    double webProcessesEnded = 0; // ms
};

std::optional<Quit> quit(Child& side, const std::set<pid_t>& webProcesses)
{
    auto start = Clock::now();
    kill(side.pid, SIGTERM);
    Quit quit;
    if (!bench::runUntil([&] { return side.ended(); }, 30s))
        return std::nullopt;
    quit.processEnded = bench::millisecondsSince(start);
    auto gone = [&] {
        for (pid_t pid : webProcesses)
            if (kill(pid, 0) == 0)
                return false;
        return true;
    };
    if (!bench::runUntil(gone, 30s))
        return std::nullopt;
    quit.webProcessesEnded = bench::millisecondsSince(start);
    return quit;
}

// A fresh profile of the program's with fifty apps made already, none shown.
struct Profile {
    Profile()
    {
        static int serial = 0;
        std::string id = "app.zelkai.BenchQuit" + std::to_string(getpid()) + "n" + std::to_string(++serial);
        auto info = home.path() / "Info.json";
        test::writeFile(info, R"({"CFBundleIdentifier": ")" + id + R"(", "CFBundleDisplayName": "ZelkAI"})");
        home.setVariable("ZELKAI_INFO_FILE", info.string());
        home.setVariable("XCTestConfigurationFilePath", std::nullopt);
        std::string created;
        for (int index = 0; index < kApps; ++index) {
            std::string appId = index == 0 ? "anything" : "anything-" + std::to_string(index + 1);
            auto folder = home.home() / ".local/share/ZelkAI/experiences" / appId;
            test::writeFile(folder / "index.html", kPage);
            test::writeFile(folder / "app.json", R"({"name": "Notes )" + std::to_string(index + 1) + R"(", "window": "window"})");
            created += (created.empty() ? "\"" : ", \"") + appId + "\"";
        }
        test::writeFile(home.home() / ".config/zelkai" / (id + ".json"), R"({"ZelkAICreatedApps": [)" + created + "]}");
        test::writeFile(home.path() / "bare" / "index.html", kPage);
    }

    test::ScopedTempHome home;
};

// Starts `command` in a fresh profile (its output in `log`), waits until its
// pages have settled, then quits it. `what` names the side in a failure.
std::optional<Quit> round(const char* what, const char* log, const std::function<std::vector<std::string>(const Profile&)>& command)
{
    Profile profile;
    auto output = profile.home.path() / log;
    Child side;
    if (!side.start(command(profile), output))
        return std::nullopt;
    auto webProcesses = waitSettled(side, kApps);
    if (!webProcesses) {
        std::fprintf(stderr, "%s did not settle:\n%s\n", what, test::readFile(output).c_str());
        return std::nullopt;
    }
    return quit(side, *webProcesses);
}

std::optional<Quit> programRound()
{
    return round("the program's apps", "program.log", [](const Profile&) { return std::vector<std::string> { programBinary() }; });
}

std::optional<Quit> bareRound()
{
    // One page in its shown window and the others in windows not shown.
    return round("the bare program's pages", "bare.log", [](const Profile& profile) {
        return std::vector<std::string> { BARE_TRAY_PROGRAM, (profile.home.path() / "bare").string(), "Notes", std::to_string(kApps - 1) };
    });
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : kDefaultRounds;
    if (rounds < 1)
        rounds = kDefaultRounds;
    std::vector<double> programEnded, programWeb, bareEnded, bareWeb;
    std::printf("quitting with %d apps loaded against a bare program with %d web views, median of %d rounds\n", kApps, kApps, rounds);
    for (int round = 1; round <= rounds; ++round) {
        auto program = programRound();
        auto bare = bareRound();
        if (!program || !bare)
            return 1;
        programEnded.push_back(program->processEnded);
        programWeb.push_back(program->webProcessesEnded);
        bareEnded.push_back(bare->processEnded);
        bareWeb.push_back(bare->webProcessesEnded);
        std::printf("  round %d: program ended after %6.1f ms (web processes %6.1f ms); bare %6.1f ms (%6.1f ms)\n", round,
            program->processEnded, program->webProcessesEnded, bare->processEnded, bare->webProcessesEnded);
        std::fflush(stdout);
    }
    double program = bench::median(programEnded), bare = bench::median(bareEnded);
    double programAll = bench::median(programWeb), bareAll = bench::median(bareWeb);
    std::printf("  process ended:       program %6.1f ms   bare %6.1f ms   ratio %.2f (aim: at most 2.00)\n", program, bare, program / bare);
    std::printf("  web processes ended: program %6.1f ms   bare %6.1f ms   ratio %.2f\n", programAll, bareAll, programAll / bareAll);
    return 0;
}
