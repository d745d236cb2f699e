// Fifty planted apps started as at the program's deferred start (every app's
// controller starts its pages, its window hidden), until every page is ready
// or replaced by the default page, against fifty bare WebKitGTK windows
// showing the same page, in the same run (the apps first, then, once their
// processes are gone, the bare windows). In each round the person opens the
// last app a moment after the start; the time until its page is ready is set
// beside the same app opened while nothing else starts.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_app_start

#include "BenchSupport.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/PageStateActions.h"
#include "core/Process.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/WebProcesses.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::runUntil;
using bench::median;
using bench::secondsSince;

constexpr int kApps = 50;
constexpr int kRounds = 3;

using bench::Clock;

struct Started {
    double lastReady = 0;
    int ready = 0;
    int fallbacks = 0;
    // From the person's opening of the last app until its page was ready.
    double openedReady = 0;
    // The CPU time of the bench and its web processes until the last page was ready.
    double cpuSeconds = 0;
};

struct BareStart {
    double lastReady = 0;
    double cpuSeconds = 0;
};

constexpr auto kOpenedAfter = std::chrono::milliseconds(500);

void dropControllers(const std::vector<host::HTMLExperienceWindowController*>& controllers)
{
    for (auto* controller : controllers) {
        controller->tearDown();
        host::AppControllers::shared().dropController(controller->appId());
    }
}

// Every app's controller starts, as the deferred start has them; a moment
// later the person opens the last one.
Started startApps()
{
    auto controllers = host::AppControllers::shared().allAppControllers();
    std::vector<double> readyAt(controllers.size(), -1);
    auto cpu = bench::treeOf(getpid()).cpuSeconds();
    auto start = Clock::now();
    for (auto* controller : controllers)
        controller->startApp();
    runUntil([&] { return secondsSince(start) >= std::chrono::duration<double>(kOpenedAfter).count(); });
    auto* opened = controllers.back();
    auto openedAt = Clock::now();
    opened->showApp({ 100, 100 });
    double openedReady = -1;
    auto settled = [&] {
        if (openedReady < 0 && opened->pageReady())
            openedReady = secondsSince(openedAt);
        bool all = true;
        for (size_t i = 0; i < controllers.size(); ++i) {
            if (readyAt[i] < 0 && controllers[i]->pageReady())
                readyAt[i] = secondsSince(start);
            all = all && (readyAt[i] >= 0 || controllers[i]->isShowingFallback());
        }
        return all;
    };
    runUntil(settled);
    Started started;
    started.cpuSeconds = bench::treeOf(getpid()).cpuSeconds() - cpu;
    for (size_t i = 0; i < controllers.size(); ++i) {
        if (readyAt[i] >= 0) {
            ++started.ready;
            started.lastReady = std::max(started.lastReady, readyAt[i]);
        }
        if (controllers[i]->isShowingFallback())
            ++started.fallbacks;
    }
    started.openedReady = openedReady;
    // The next round starts from new controllers.
    dropControllers(controllers);
    return started;
}

// The last app opened while no other app starts: until its page is ready.
double openAlone()
{
    auto controllers = host::AppControllers::shared().allAppControllers();
    auto* opened = controllers.back();
    auto openedAt = Clock::now();
    opened->showApp({ 100, 100 });
    runUntil([&] { return opened->pageReady() || opened->isShowingFallback(); });
    double seconds = opened->pageReady() ? secondsSince(openedAt) : -1;
    dropControllers(controllers);
    return seconds;
}

BareStart showBarePages(test::DesktopEnvironment& desktop)
{
    std::vector<std::unique_ptr<platform::WebView>> views;
    std::vector<std::unique_ptr<platform::Window>> windows;
    int ready = 0;
    auto cpu = bench::treeOf(getpid()).cpuSeconds();
    auto start = Clock::now();
    for (int index = 0; index < kApps; ++index) {
        auto folder = desktop.home.path() / "bare" / ("page" + std::to_string(index));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.html") << bench::notesPage("window.webkit.messageHandlers.bare.postMessage('ready')");
        views.push_back(desktop.platform.webViews().createWebView());
        windows.push_back(desktop.platform.createWindow());
        windows.back()->setContent(*views.back());
        windows.back()->setFrame({ 40.0 + 10 * index, 40.0 + 10 * index, 600, 500 });
        windows.back()->show();
        views.back()->addScriptMessageHandler("bare", [&](const platform::ScriptMessage&, std::unique_ptr<platform::ScriptReply> reply) {
            ++ready;
            reply->resolve("true");
        });
        views.back()->loadAppPage(folder, "index.html");
    }
    if (!runUntil([&] { return ready >= kApps; })) {
        std::fprintf(stderr, "the bare pages did not become ready\n");
        std::exit(1);
    }
    BareStart bare { secondsSince(start), bench::treeOf(getpid()).cpuSeconds() - cpu };
    for (auto& window : windows)
        window->hide();
    return bare;
}

} // namespace

int main()
{
    core::keepFreedMemoryForReuse(); // as the program does
    if (!test::startGtk()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    test::DesktopEnvironment desktop("app.zelkai.Bench", R"({"CFBundleIdentifier":"app.zelkai.Bench","CFBundleDisplayName":"ZelkAI"})");
    bridge::installBridge();
    bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
    bridge::installPageStateActions(bridge::BridgeDispatcher::shared());

    std::vector<std::string> ids;
    for (int index = 1; index <= kApps; ++index)
        ids.push_back(index == 1 ? "anything" : "anything-" + std::to_string(index));
    desktop.defaults.set("ZelkAICreatedApps", ids);
    for (const auto& id : ids) {
        auto& controller = *host::AppControllers::shared().appController(id);
        std::filesystem::create_directories(controller.folder());
        std::ofstream(controller.folder() / "index.html") << bench::notesPage("zelk.ready()");
    }

    // A first page starts the shared network process, which neither side should pay for.
    showBarePages(desktop);
    runUntil([] { return test::webProcesses().empty(); }, std::chrono::seconds(60));

    std::vector<double> appTimes, bareTimes, openedTimes, aloneTimes, appShares, bareShares;
    std::vector<Started> runs;
    std::vector<BareStart> bareRuns;
    for (int round = 0; round < kRounds; ++round) {
        auto started = startApps();
        runs.push_back(started);
        appTimes.push_back(started.lastReady);
        openedTimes.push_back(started.openedReady);
        runUntil([] { return test::webProcesses().empty(); }, std::chrono::seconds(60));
        aloneTimes.push_back(openAlone());
        runUntil([] { return test::webProcesses().empty(); }, std::chrono::seconds(60));
        auto bare = showBarePages(desktop);
        bareRuns.push_back(bare);
        bareTimes.push_back(bare.lastReady);
        appShares.push_back(started.cpuSeconds / started.lastReady);
        bareShares.push_back(bare.cpuSeconds / bare.lastReady);
        runUntil([] { return test::webProcesses().empty(); }, std::chrono::seconds(60));
    }
    std::printf("%d apps started at once against %d bare windows, median of %d rounds\n", kApps, kApps, kRounds);
    for (int round = 0; round < kRounds; ++round)
        std::printf("  round %d: apps ready %2d of %d (%d shown the default page), last at %6.2f s; bare last at %6.2f s;"
                    " opened app ready after %5.2f s (alone %5.2f s); CPU apps %5.1f s, bare %5.1f s\n",
            round + 1, runs[round].ready, kApps, runs[round].fallbacks, runs[round].lastReady, bareTimes[round], openedTimes[round],
            aloneTimes[round], runs[round].cpuSeconds, bareRuns[round].cpuSeconds);
    double apps = median(appTimes), bare = median(bareTimes);
    std::printf("  last page ready: apps %6.2f s   bare %6.2f s   ratio %.2f (aim: every page ready, at most 1.20)\n", apps, bare, apps / bare);
    double appShare = median(appShares), bareShare = median(bareShares);
    std::printf("  cores busy while starting: apps %4.2f   bare %4.2f   ratio %.2f (of %u cores)\n", appShare, bareShare, appShare / bareShare,
        std::thread::hardware_concurrency());
    double opened = median(openedTimes), alone = median(aloneTimes);
    std::printf("  app opened %.1f s into the start, ready after: %5.2f s   alone %5.2f s   ratio %.2f\n",
        std::chrono::duration<double>(kOpenedAfter).count(), opened, alone, opened / alone);
    return 0;
}
