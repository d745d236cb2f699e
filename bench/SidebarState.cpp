// Building the sidebar's state for 30 apps whose journals hold 1200 lines
// each, against the same apps with empty journals, in the same run. Every
// journal line re-pushes the sidebar (the issues change), so besides the
// first build each round appends one line to one app's journal and builds
// the state again, as the window does.
// Run: build/bench/bench_sidebar_state

#include "BenchSupport.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/SidebarOnlineServices.h"
#include "mainwindow/SidebarState.h"
#include "registry/ActivityJournal.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using bench::microsSince;

constexpr int kApps = 30;
constexpr int kJournalLines = 1200;
constexpr int kRounds = 200;

using bench::Clock;

// A journal of an app that has run for a while: mostly notes, every tenth line an error.
void plantJournal(const std::filesystem::path& folder)
{
    auto path = registry::ActivityJournal::journalPath(folder);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream journal(path);
    for (int line = 0; line < kJournalLines; ++line) {
        bool error = line % 10 == 0;
        char at[32];
        std::snprintf(at, sizeof at, "2026-01-01T%02d:%02d:%02dZ", line / 3600, line / 60 % 60, line % 60);
        journal << R"({"at":")" << at << R"(","kind":")" << (error ? "error" : "done") << R"(","text":")"
                << (error ? "Request to \\\"feed\\\" timed out after " : "Saved note ") << line << R"(","by":"app"})" << "\n";
    }
}

struct Timing {
    double firstMicros = 0;
    double perChangeMicros = 0;
};

Timing measure(bool fullJournals)
{
    test::TestEnvironment env;
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    for (int i = 0; i < kApps; ++i)
        host::newAppOfKind("anything");
    env.loop.runUntilIdle();
    auto controllers = host::AppControllers::shared().allAppControllers();
    if (fullJournals)
        for (auto* controller : controllers)
            plantJournal(controller->folder());

    mainwindow::NoOnlineServices online;
    auto build = [&] {
        auto state = mainwindow::makeSidebarState(mainwindow::gatherSidebarInputs({}, online));
        if (state.entries.size() != static_cast<size_t>(kApps))
            std::fprintf(stderr, "unexpected: %zu entries\n", state.entries.size());
    };
    Timing timing;
    auto start = Clock::now();
    build();
    timing.firstMicros = microsSince(start);

    double total = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto* owner = controllers[static_cast<size_t>(round) % controllers.size()];
        registry::ActivityJournal::shared().appendActivity(*owner, "error", "Couldn't save item " + std::to_string(round), "app");
        start = Clock::now();
        build();
        total += microsSince(start);
    }
    env.loop.runUntilIdle();
    timing.perChangeMicros = total / kRounds;
    return timing;
}

} // namespace

int main()
{
    auto empty = measure(false);
    auto full = measure(true);
    std::printf("sidebar state, %d apps: first build %.0f us with empty journals, %.0f us with %d-line journals (ratio %.2f)\n", kApps,
        empty.firstMicros, full.firstMicros, kJournalLines, full.firstMicros / empty.firstMicros);
    std::printf("after each journal line: %.0f us with empty journals, %.0f us with %d-line journals (ratio %.2f)\n",
        empty.perChangeMicros, full.perChangeMicros, kJournalLines, full.perChangeMicros / empty.perChangeMicros);
    return 0;
}
