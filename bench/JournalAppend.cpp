// A page call that journals a line (zelk.activity, kind "error") against a
// plain page call, in the same page and run, with 1 and with 5 apps whose
// journals already hold a thousand lines. Journal changes are followed as at
// start-up: issue changes are reposted, and each one has the tray's refresh
// read every app's issues.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_journal_append

#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/PageStateActions.h"
#include "core/NotificationCenter.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "platform/gtk/GtkPlatform.h"
#include "registry/ActivityJournal.h"
#include "registry/Issues.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr int kCalls = 400;
constexpr int kRounds = 5;
constexpr int kJournalLines = 1000;

// Times both calls and posts their means in microseconds.
std::string measuringPage()
{
    return R"HTML(<!doctype html><script>
const calls = )HTML" + std::to_string(kCalls) + R"HTML(;
async function time(call) {
  const start = performance.now();
  for (let i = 0; i < calls; ++i) await call(i);
  return (performance.now() - start) * 1000 / calls;
}
async function run() {
  const plain = (i) => zelk.post('ping', { i });
  const journal = (i) => zelk.activity('Couldn\'t save item ' + i, { kind: 'error' });
  for (let i = 0; i < 50; ++i) { await plain(i); await journal(i); }
  const plainMicros = await time(plain);
  const journalMicros = await time(journal);
  await zelk.post('result', { plainMicros, journalMicros });
}
zelk.ready();
run();
</script>)HTML";
}

bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(180))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    return done();
}

// A journal of an app that has run for a while: mostly notes, some errors.
void plantJournal(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(registry::ActivityJournal::journalPath(folder).parent_path());
    std::ofstream journal(registry::ActivityJournal::journalPath(folder));
    for (int line = 0; line < kJournalLines; ++line) {
        bool error = line % 10 == 0;
        journal << R"({"at":"2026-01-01T00:)" << (line / 60 % 60 < 10 ? "0" : "") << line / 60 % 60 << ":" << (line % 60 < 10 ? "0" : "") << line % 60
                << R"(Z","kind":")" << (error ? "error" : "done") << R"(","text":")" << (error ? "Request to \\\"feed\\\" timed out after " : "Saved note ") << line
                << R"(","by":"app"})" << "\n";
    }
}

} // namespace

int main()
{
    if (!test::startGtk()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    test::DesktopEnvironment desktop("app.zelkai.Bench", R"({"CFBundleIdentifier":"app.zelkai.Bench","CFBundleDisplayName":"ZelkAI"})");
    auto& home = desktop.home;
    auto& loop = desktop.loop;
    auto& notifications = desktop.notifications;

    std::optional<std::pair<double, double>> result;
    bridge::installBridge();
    bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
    bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
    bridge::BridgeDispatcher::shared().claimActions(bridge::DispatchStep::Typing, { "ping", "result" }, [&](const bridge::CallPointer& call) {
        if (call->action() == "result")
            result = std::make_pair(call->body().value("plainMicros", 0.0), call->body().value("journalMicros", 0.0));
        call->resolve(true);
        return true;
    });

    std::vector<std::unique_ptr<host::HTMLExperienceWindowController>> controllers;
    auto& issues = registry::Issues::shared();
    registry::Issues::Hooks hooks;
    hooks.allAppControllers = [&] {
        std::vector<registry::ActivityOwner*> owners;
        for (auto& controller : controllers)
            owners.push_back(controller.get());
        return owners;
    };
    issues.setHooks(hooks);
    issues.registerIssueObservers();
    size_t refreshes = 0;
    bool refreshPending = false;
    notifications.addObserver(registry::Issues::issuesChangedName(), nullptr, core::Delivery::MainQueue, [&](const core::Notification&) {
        if (std::exchange(refreshPending, true))
            return;
        loop.post([&] {
            refreshPending = false;
            refreshes += issues.appsWithIssues().size();
        });
    });

    auto addApp = [&](const std::string& id, const std::string& page) {
        auto folder = home.path() / "apps" / id;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.html") << page;
        plantJournal(folder);
        registry::ZelkAIApps::Kind kind;
        kind.id = id;
        controllers.push_back(std::make_unique<host::HTMLExperienceWindowController>(folder, host::HTMLExperienceWindowController::Style::Window, kind, id));
        controllers.back()->window().show();
    };

    std::printf("page call round trip, median of %d rounds of %d calls each, journals of %d lines\n", kRounds, kCalls, kJournalLines);
    for (int apps : { 1, 5 }) {
        controllers.clear();
        addApp("measure", measuringPage());
        for (int other = 1; other < apps; ++other)
            addApp("quiet" + std::to_string(other), "<!doctype html><script>zelk.ready()</script>");
        std::vector<double> plainRuns, journalRuns;
        for (int round = 0; round < kRounds; ++round) {
            plantJournal(controllers.front()->folder());
            // A loaded machine can make a page miss its ready deadline; load it again then.
            bool finished = false;
            for (int attempt = 0; attempt < 3 && !finished; ++attempt) {
                result.reset();
                controllers.front()->clearWebCache();
                finished = runUntil([&] { return result.has_value(); }, std::chrono::seconds(60));
            }
            if (!finished) {
                std::fprintf(stderr, "the page did not finish\n");
                return 1;
            }
            plainRuns.push_back(result->first);
            journalRuns.push_back(result->second);
        }
        auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        double plain = median(plainRuns), journal = median(journalRuns);
        std::printf("%d app%s:\n", apps, apps == 1 ? "" : "s");
        std::printf("  plain page call:      %8.1f us\n", plain);
        std::printf("  call that journals:   %8.1f us\n", journal);
        std::printf("  ratio journal / plain: %7.2f\n", journal / plain);
    }
    std::printf("(issue reads by the refresh: %zu)\n", refreshes);
    return 0;
}
