// A page call that journals a line (zelk.activity, kind "error") against a
// plain page call, in the same page and run, with 1 and with 5 apps whose
// journals already hold a thousand lines, in the program as it starts: the
// application delegate launched (tray, issue observers, the deferred start of
// every app), with a panel's StatusNotifierWatcher on the bus so that the tray
// item is shown. Then the main thread's wake-ups while idle, with the main
// window and 5 apps shown, against bare windows showing as many pages.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_journal_append

#include "BenchSupport.h"
#include "app/AppDelegate.h"
#include "bridge/BridgeDispatcher.h"
#include "core/Process.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "integration/TrayBusFixture.h"
#include "mainwindow/ChatPage.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "platform/Application.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/ActivityJournal.h"
#include "registry/GitRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtk/gtk.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

using bench::runUntil;
using bench::median;

constexpr int kCalls = 400;
constexpr int kRounds = 5;
constexpr int kJournalLines = 1000;
constexpr auto kIdleTime = std::chrono::seconds(10);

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
run().catch((error) => zelk.post('result', { error: String(error) }));
</script>)HTML";
}

const char* kQuietPage = "<!doctype html><p>Quiet</p><script>zelk.ready()</script>";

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

// How often the calling thread has gone to sleep or been put aside so far.
long contextSwitches()
{
    std::ifstream status("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/status");
    std::string key;
    long total = 0;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
            long value = 0;
            status >> value;
            total += value;
        }
        status.ignore(1 << 12, '\n');
    }
    return total;
}

double wakeUpsPerSecond()
{
    bench::settle(std::chrono::seconds(3));
    long before = contextSwitches();
    bench::settle(kIdleTime);
    return static_cast<double>(contextSwitches() - before) / static_cast<double>(kIdleTime.count());
}

std::vector<std::string> appIds(int count)
{
    std::vector<std::string> ids;
    for (int index = 1; index <= count; ++index)
        ids.push_back(index == 1 ? "anything" : "anything-" + std::to_string(index));
    return ids;
}

struct Journaled {
    double plain = 0;
    double journal = 0;
    double wakeUps = -1;
};

// The program with `count` apps, the first of them measuring.
Journaled measureApps(int count, bool idleWithMainWindow)
{
    test::DesktopEnvironment desktop("app.zelkai.Bench" + std::to_string(count),
        R"({"CFBundleIdentifier":"app.zelkai.Bench)" + std::to_string(count) + R"(","CFBundleDisplayName":"ZelkAI"})");
    test::TrayBus tray;
    auto trayFailure = tray.startTrayBus();
    if (!trayFailure.empty()) {
        std::fprintf(stderr, "no tray: %s\n", trayFailure.c_str());
        std::exit(1);
    }
    auto ids = appIds(count);
    desktop.defaults.set("ZelkAICreatedApps", ids);
    desktop.defaults.set("ZelkAICurrentApp", ids.front());
    for (const auto& id : ids) {
        auto& controller = *host::AppControllers::shared().appController(id);
        std::filesystem::create_directories(controller.folder());
        std::ofstream(controller.folder() / "index.html") << (id == ids.front() ? measuringPage() : kQuietPage);
        plantJournal(controller.folder());
        // Built apps have versions: a page of an app without any is set aside at launch.
        registry::runGitQuietly({ "init", "-q" }, controller.folder());
    }

    std::optional<std::pair<double, double>> result;
    app::AppDelegate delegate(desktop.environment, false);
    delegate.applicationDidFinishLaunching();
    bridge::BridgeDispatcher::shared().claimActions(bridge::DispatchStep::Typing, { "ping", "result" }, [&](const bridge::CallPointer& call) {
        if (call->action() == "result" && call->body().contains("error")) {
            std::fprintf(stderr, "the page failed: %s\n", call->body().value("error", "").c_str());
            std::exit(1);
        }
        if (call->action() == "result")
            result = std::make_pair(call->body().value("plainMicros", 0.0), call->body().value("journalMicros", 0.0));
        call->resolve(true);
        return true;
    });
    auto controllers = host::AppControllers::shared().allAppControllers();
    // The deferred start loads every app's pages.
    runUntil([&] { return std::all_of(controllers.begin(), controllers.end(), [](auto* c) { return c->pageReady() || c->isShowingFallback(); }); });
    auto& measuring = *controllers.front();
    for (auto* controller : controllers)
        controller->showApp({ 200, 200 });

    Journaled journaled;
    std::vector<double> plainRuns, journalRuns;
    for (int round = 0; round < kRounds; ++round) {
        plantJournal(measuring.folder());
        // A loaded machine can make a page miss its ready deadline; load it again then.
        bool finished = false;
        for (int attempt = 0; attempt < 3 && !finished; ++attempt) {
            result.reset();
            measuring.clearWebCache();
            finished = runUntil([&] { return result.has_value(); }, std::chrono::seconds(60));
        }
        if (!finished) {
            std::fprintf(stderr, "the page did not finish (ready %d, default page %d)\n", measuring.pageReady(), measuring.isShowingFallback());
            std::exit(1);
        }
        plainRuns.push_back(result->first);
        journalRuns.push_back(result->second);
    }
    journaled.plain = median(plainRuns);
    journaled.journal = median(journalRuns);

    if (idleWithMainWindow) {
        mainwindow::PersonalizeWindowController::showMainWindow();
        auto& window = mainwindow::PersonalizeWindowController::shared();
        runUntil([&] { return window.pageLoaded() && window.sidebar().loaded(); });
        journaled.wakeUps = wakeUpsPerSecond();
        window.window().hide();
    }
    for (auto* controller : controllers)
        controller->tearDown();
    return journaled;
}

// The same number of pages in bare windows, idle.
double bareWakeUps(int pages)
{
    test::DesktopEnvironment desktop("app.zelkai.BenchBare", R"({"CFBundleIdentifier":"app.zelkai.BenchBare","CFBundleDisplayName":"ZelkAI"})");
    std::vector<std::unique_ptr<platform::WebView>> views;
    std::vector<std::unique_ptr<platform::Window>> windows;
    for (int index = 0; index < pages; ++index) {
        views.push_back(desktop.platform.webViews().createWebView());
        windows.push_back(desktop.platform.createWindow());
        windows.back()->setContent(*views.back());
        windows.back()->setFrame({ 60.0 + 40 * index, 60.0 + 40 * index, 600, 500 });
        windows.back()->show();
        if (index == 0)
            views.back()->loadHTMLString(mainwindow::chatPageHTML(false));
        else if (index == 1)
            views.back()->loadHTMLString(mainwindow::ZelkAISidebar::sidebarPage(false));
        else
            views.back()->loadHTMLString("<!doctype html><p>Quiet</p>");
    }
    double wakeUps = wakeUpsPerSecond();
    for (auto& window : windows)
        window->hide();
    return wakeUps;
}

} // namespace

int main()
{
    core::keepFreedMemoryForReuse(); // as the program does
    if (!test::startGtk()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    std::printf("page call round trip, median of %d rounds of %d calls each, journals of %d lines\n", kRounds, kCalls, kJournalLines);
    std::optional<double> wakeUps;
    for (int apps : { 1, 5 }) {
        auto measured = measureApps(apps, apps == 5);
        std::printf("%d app%s:\n", apps, apps == 1 ? "" : "s");
        std::printf("  plain page call:      %8.1f us\n", measured.plain);
        std::printf("  call that journals:   %8.1f us\n", measured.journal);
        std::printf("  ratio journal / plain: %7.2f (aim: at most 2)\n", measured.journal / measured.plain);
        if (measured.wakeUps >= 0)
            wakeUps = measured.wakeUps;
    }
    double bare = bareWakeUps(7);
    std::printf("main-thread wake-ups while idle for %llds:\n", static_cast<long long>(kIdleTime.count()));
    std::printf("  main window and 5 apps shown %6.1f /s   bare windows with 7 pages %6.1f /s   ratio %.2f\n", wakeUps.value_or(-1), bare,
        wakeUps.value_or(-1) / bare);
    return 0;
}
