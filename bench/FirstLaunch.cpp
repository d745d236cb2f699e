// The program's first launch, from exec until the main window's chat is
// drawn, against a bare GTK + WebKitGTK program showing the same two pages,
// the chat and the sidebar, in one window, in turn in one run; the bare
// program runs twice a round: with the pages as they load, and with the
// chat given, once loaded, the calls the program makes on it at a first
// launch (the new-app view), so that the page's own work for them is told
// apart from the program's. Each round starts each side as a new process in
// a new home of its own (a first launch opens the main window on its own,
// its sidebar folded away). A page is drawn when, once it said it had
// loaded, it has drawn two more frames: the program tells it on stderr when
// ZELKAI_REPORT_DRAWN is set, the bare program always.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_first_launch
// With `--pages <folder>` it only writes the pages and the first-launch
// script there, as the bare program takes them, and ends.

#include "BenchSupport.h"
#include "host/EditingWebView.h"
#include "mainwindow/ChatPage.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "platform/fake/FakeWebView.h"
#include "support/TestEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using bench::Clock;
using bench::median;
using bench::millisecondsSince;
namespace fs = std::filesystem;

constexpr int kRounds = 7;
constexpr auto kDrawnLimit = std::chrono::seconds(60);
constexpr auto kEndLimit = std::chrono::seconds(30);
// The sidebar's width as the main window first shows it.
constexpr int kSidebarWidth = 200;

struct Launch {
    std::optional<double> launched; // the program's "did finish launching" line
    double chatDrawn = 0;
    std::optional<double> sidebarDrawn;
};

enum class Awaited { Chat, ChatAndSidebar };

// A fresh home with its XDG folders, removed with it.
struct FreshHome {
    FreshHome()
    {
        std::string pattern = (fs::temp_directory_path() / "zelkai-first-launch-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root = pattern;
        fs::create_directories(root / "home");
    }
    ~FreshHome()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path home() const { return root / "home"; }
    fs::path root;
};

std::vector<std::string> environmentFor(const FreshHome& fresh, const std::map<std::string, std::string>& extra)
{
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    variables.erase("XCTestConfigurationFilePath");
    auto home = fresh.home();
    variables["HOME"] = home.string();
    variables["XDG_CONFIG_HOME"] = (home / ".config").string();
    variables["XDG_DATA_HOME"] = (home / ".local/share").string();
    variables["XDG_CACHE_HOME"] = (home / ".cache").string();
    variables["XDG_STATE_HOME"] = (home / ".local/state").string();
    for (const auto& [name, value] : extra)
        variables[name] = value;
    std::vector<std::string> lines;
    for (const auto& [name, value] : variables)
        lines.push_back(name + "=" + value);
    return lines;
}

// Ends every process below this one: the side itself and what it left behind
// (its web processes come back here, as this process reaps orphans).
void endDescendants(pid_t side)
{
    kill(side, SIGTERM);
    auto start = Clock::now();
    bool killed = false;
    while (true) {
        int status = 0;
        pid_t gone = waitpid(-1, &status, WNOHANG);
        if (gone < 0 && errno == ECHILD)
            return;
        if (gone > 0)
            continue;
        if (!killed && Clock::now() - start > kEndLimit) {
            std::fprintf(stderr, "a side did not end within %lld s: it is killed\n", static_cast<long long>(kEndLimit.count()));
            kill(side, SIGKILL);
            killed = true;
        }
        usleep(10 * 1000);
    }
}

// Starts `argv` in a fresh home and reads its stderr until the awaited pages
// are drawn; then ends it and all it started.
Launch launch(std::vector<std::string> argv, const std::map<std::string, std::string>& extra, Awaited awaited)
{
    FreshHome fresh;
    auto environment = environmentFor(fresh, extra);

    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> arguments, variables;
    for (auto& argument : argv)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    for (auto& variable : environment)
        variables.push_back(variable.data());
    variables.push_back(nullptr);

    Launch result;
    auto start = Clock::now();
    pid_t side = 0;
    int failed = posix_spawn(&side, arguments[0], &actions, nullptr, arguments.data(), variables.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe[1]);
    if (failed) {
        std::fprintf(stderr, "%s did not start: %s\n", arguments[0], std::strerror(failed));
        std::exit(1);
    }

    std::string pending;
    std::vector<std::string> lines;
    bool chat = false, sidebar = false, open = true;
    auto done = [&] { return chat && (sidebar || awaited == Awaited::Chat); };
    while (!done() && open && Clock::now() - start < kDrawnLimit) {
        pollfd ready { pipe[0], POLLIN, 0 };
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[4096];
        ssize_t count = read(pipe[0], buffer, sizeof buffer);
        if (count <= 0) {
            open = false;
            continue;
        }
        double now = millisecondsSince(start);
        pending.append(buffer, static_cast<size_t>(count));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            lines.push_back(line);
            if (!result.launched && line.find("applicationDidFinishLaunching") != std::string::npos)
                result.launched = now;
            if (!chat && line.find("chat page drawn") != std::string::npos) {
                chat = true;
                result.chatDrawn = now;
            }
            if (!sidebar && line.find("sidebar page drawn") != std::string::npos) {
                sidebar = true;
                result.sidebarDrawn = now;
            }
        }
    }
    close(pipe[0]);
    endDescendants(side);
    if (!done()) {
        std::fprintf(stderr, "%s: its pages were not drawn; what it wrote:\n", arguments[0]);
        for (const auto& line : lines)
            std::fprintf(stderr, "  %s\n", line.c_str());
        std::exit(1);
    }
    return result;
}

std::string writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// The scripts the main window runs on its chat page once it has loaded on a
// first launch, in their order, as one script.
std::string firstLaunchFilling(test::TestEnvironment& first)
{
    auto& controller = mainwindow::PersonalizeWindowController::shared();
    controller.show();
    auto& page = static_cast<platform::fake::FakeWebView&>(controller.webView().view());
    first.loop.runUntilIdle();
    auto before = page.evaluatedScripts.size();
    page.postMessage("personalize", R"({"action":"loaded"})");
    first.loop.runUntilIdle();
    std::string filling;
    for (size_t index = before; index < page.evaluatedScripts.size(); ++index)
        filling += page.evaluatedScripts[index] + ";\n";
    return filling;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<fs::path> pagesOnly;
    if (argc == 3 && std::string(argv[1]) == "--pages")
        pagesOnly = argv[2];
    else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--pages <folder>]\n", argv[0]);
        return 2;
    }
    if (!pagesOnly && !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // The sides' web processes outlive them for a moment; they come back here to be reaped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    FreshHome pages;
    fs::path pagesFolder = pagesOnly.value_or(pages.root);
    std::string chatFile, sidebarFile, fillingFile;
    {
        // The pages as the main window fills them on a first launch: in the light look.
        test::TestEnvironment first;
        fs::create_directories(pagesFolder);
        chatFile = writeFile(pagesFolder / "chat.html", mainwindow::chatPageHTML(false));
        sidebarFile = writeFile(pagesFolder / "sidebar.html", mainwindow::ZelkAISidebar::sidebarPage(false));
        fillingFile = writeFile(pagesFolder / "first-launch.js", firstLaunchFilling(first));
    }
    if (pagesOnly)
        return 0;
    // Its own name on the session bus, so that it meets no other running copy.
    std::string infoFile = writeFile(pages.root / "Info.json", R"({"CFBundleIdentifier":"app.zelkai.FirstLaunch","CFBundleDisplayName":"ZelkAI"})");

    auto program = [&] {
        return launch({ ZELKAI_BINARY }, { { "ZELKAI_REPORT_DRAWN", "1" }, { "ZELKAI_INFO_FILE", infoFile } }, Awaited::Chat);
    };
    auto bare = [&](bool filled) {
        std::vector<std::string> line { BARE_BINARY, chatFile, sidebarFile, std::to_string(int(mainwindow::PersonalizeWindowController::kWidth)),
            std::to_string(int(mainwindow::PersonalizeWindowController::kHeight)), std::to_string(kSidebarWidth) };
        if (filled)
            line.push_back(fillingFile);
        return launch(line, {}, Awaited::ChatAndSidebar);
    };

    // A first run of each reads the binaries and fonts into memory and starts
    // the session's services, which neither side should pay for.
    program();
    bare(false);

    std::vector<double> launched, programChat, bareChat, bareWindow, filledChat;
    for (int round = 0; round < kRounds; ++round) {
        // Which side goes first turns, so that none always follows another.
        std::optional<Launch> ours, theirs, filled;
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
            case 0:
                ours = program();
                break;
            case 1:
                theirs = bare(false);
                break;
            default:
                filled = bare(true);
            }
        }
        if (ours->launched)
            launched.push_back(*ours->launched);
        programChat.push_back(ours->chatDrawn);
        bareChat.push_back(theirs->chatDrawn);
        bareWindow.push_back(std::max(theirs->chatDrawn, *theirs->sidebarDrawn));
        filledChat.push_back(filled->chatDrawn);
        std::printf("  round %d: program chat %6.0f ms   bare chat %6.0f ms (both pages %6.0f ms), with the first-launch calls %6.0f ms\n",
            round + 1, ours->chatDrawn, theirs->chatDrawn, bareWindow.back(), filled->chatDrawn);
    }
    std::printf("first launch, from exec to the main window's chat drawn, median of %d rounds\n", kRounds);
    if (!launched.empty())
        std::printf("  program: did finish launching at %6.0f ms\n", median(launched));
    double chat = median(programChat), bareChatTime = median(bareChat), filledTime = median(filledChat);
    std::printf("  chat drawn   program %6.0f ms   bare %6.0f ms (both its pages %6.0f ms)   ratio %.2f (aim: at most 1.20)\n", chat,
        bareChatTime, median(bareWindow), chat / bareChatTime);
    std::printf("  bare chat given the program's first-launch calls %6.0f ms   ratio of the program to it %.2f\n", filledTime,
        chat / filledTime);
    return 0;
}
