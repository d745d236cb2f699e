// Web processes, their memory and the time until every page is ready, for
// N planted apps against N bare WebKitGTK windows showing the same page, in
// the same run (the apps first, then, once their processes are gone, the bare
// windows). Memory is the proportional set size of the web processes; idle
// CPU is what they use in 20 s with their pages shown and untouched. Then the
// main window on a fresh profile against bare windows showing its two pages,
// the chat and the sidebar.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_app_memory

#include "BenchSupport.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/PageStateActions.h"
#include "core/NotificationCenter.h"
#include "core/Process.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "host/PageLoader.h"
#include "mainwindow/ChatPage.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/WebProcesses.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <sstream>

namespace {

using bench::runUntil;
using bench::settle;

// Proportional set size in kB.
long pssKilobytes(pid_t pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        rollup.ignore(1 << 12, '\n');
    }
    return 0;
}

// User and system CPU time of a process so far, in milliseconds.
double cpuMilliseconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Fields 14 and 15 of the line; the first after the name is the 3rd.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14)
            user = std::stoull(field);
        else if (index == 15)
            system = std::stoull(field);
    }
    return (user + system) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

constexpr auto kIdleTime = std::chrono::seconds(20);

struct Measure {
    size_t processes = 0;
    double megabytes = 0;
    double readySeconds = 0;
    double idleCPUMilliseconds = 0;
};

Measure measureProcesses(double readySeconds)
{
    settle(std::chrono::milliseconds(1500));
    Measure measure;
    measure.readySeconds = readySeconds;
    auto processes = test::webProcesses();
    for (pid_t pid : processes) {
        ++measure.processes;
        measure.megabytes += pssKilobytes(pid) / 1024.0;
        measure.idleCPUMilliseconds -= cpuMilliseconds(pid);
    }
    // The pages sit shown and untouched.
    settle(kIdleTime);
    for (pid_t pid : processes)
        measure.idleCPUMilliseconds += cpuMilliseconds(pid);
    return measure;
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
    auto& home = desktop.home;
    auto& platform = desktop.platform;
    bridge::installBridge();
    bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
    bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
    // Time is what is measured here, not the deadline.
    host::PageLoader::setReadyTime(std::chrono::seconds(60));

    // A first page starts the shared network process, which neither side should pay for.
    {
        auto warmUp = platform.webViews().createWebView();
        auto folder = home.path() / "warm-up";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.html") << bench::notesPage("window.webkit.messageHandlers.bare.postMessage('ready')");
        bool loaded = false;
        warmUp->addScriptMessageHandler("bare", [&](const platform::ScriptMessage&, std::unique_ptr<platform::ScriptReply> reply) {
            loaded = true;
            reply->resolve("true");
        });
        warmUp->loadAppPage(folder, "index.html");
        runUntil([&] { return loaded; });
    }
    runUntil([] { return test::webProcesses().empty(); }, std::chrono::seconds(30));

    std::printf("N apps against N bare WebKitGTK windows with the same page\n");
    for (int count : { 1, 5 }) {
        Measure apps, bare;
        {
            std::vector<std::unique_ptr<host::HTMLExperienceWindowController>> controllers;
            auto start = std::chrono::steady_clock::now();
            for (int index = 0; index < count; ++index) {
                auto folder = home.path() / "apps" / ("app" + std::to_string(index));
                std::filesystem::create_directories(folder);
                std::ofstream(folder / "index.html") << bench::notesPage("zelk.ready()");
                registry::ZelkAIApps::Kind kind;
                kind.id = "app" + std::to_string(index);
                controllers.push_back(std::make_unique<host::HTMLExperienceWindowController>(folder, host::HTMLExperienceWindowController::Style::Window, kind, kind.id));
                controllers.back()->window().show();
                controllers.back()->clearWebCache();
            }
            if (!runUntil([&] { return std::all_of(controllers.begin(), controllers.end(), [](auto& c) { return c->pageReady(); }); })) {
                std::fprintf(stderr, "the apps' pages did not become ready\n");
                return 1;
            }
            apps = measureProcesses(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            for (auto& controller : controllers)
                controller->tearDown();
        }
        runUntil([] { return test::webProcesses().empty(); }, std::chrono::seconds(30));
        {
            std::vector<std::unique_ptr<platform::WebView>> views;
            std::vector<std::unique_ptr<platform::Window>> windows;
            int ready = 0;
            auto start = std::chrono::steady_clock::now();
            for (int index = 0; index < count; ++index) {
                auto folder = home.path() / "bare" / ("page" + std::to_string(index));
                std::filesystem::create_directories(folder);
                std::ofstream(folder / "index.html") << bench::notesPage("window.webkit.messageHandlers.bare.postMessage('ready')");
                views.push_back(platform.webViews().createWebView());
                windows.push_back(platform.createWindow());
                windows.back()->setContent(*views.back());
                windows.back()->setFrame({ 100.0 + 40 * index, 100.0 + 40 * index, 600, 500 });
                windows.back()->show();
                views.back()->addScriptMessageHandler("bare", [&](const platform::ScriptMessage&, std::unique_ptr<platform::ScriptReply> reply) {
                    ++ready;
                    reply->resolve("true");
                });
                views.back()->loadAppPage(folder, "index.html");
            }
            if (!runUntil([&] { return ready >= count; })) {
                std::fprintf(stderr, "the bare pages did not become ready\n");
                return 1;
            }
            bare = measureProcesses(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        runUntil([] { return test::webProcesses().empty(); }, std::chrono::seconds(30));
        std::printf("%d app%s:\n", count, count == 1 ? "" : "s");
        std::printf("  web processes:      apps %3zu   bare %3zu\n", apps.processes, bare.processes);
        std::printf("  web-process memory: apps %7.1f MB   bare %7.1f MB   ratio %.2f\n", apps.megabytes, bare.megabytes, apps.megabytes / bare.megabytes);
        std::printf("  all pages ready:    apps %7.2f s    bare %7.2f s    ratio %.2f\n", apps.readySeconds, bare.readySeconds, apps.readySeconds / bare.readySeconds);
        std::printf("  idle CPU in %llds:   apps %7.0f ms   bare %7.0f ms   ratio %.2f\n", static_cast<long long>(kIdleTime.count()), apps.idleCPUMilliseconds,
            bare.idleCPUMilliseconds, apps.idleCPUMilliseconds / bare.idleCPUMilliseconds);
    }

    // The main window of a fresh profile: its chat and sidebar are what it shows.
    Measure window, barePair;
    {
        mainwindow::PersonalizeWindowController controller(desktop.environment);
        controller.show();
        if (!runUntil([&] { return controller.pageLoaded() && controller.sidebar().loaded(); })) {
            std::fprintf(stderr, "the main window's pages did not load\n");
            return 1;
        }
        window = measureProcesses(0);
        controller.window().hide();
    }
    runUntil([] { return test::webProcesses().empty(); }, std::chrono::seconds(30));
    {
        std::vector<std::unique_ptr<platform::WebView>> views;
        std::vector<std::unique_ptr<platform::Window>> windows;
        int loaded = 0;
        // The sizes of the main window's two panes.
        constexpr double kSidebarWidth = 240;
        const double width = mainwindow::PersonalizeWindowController::kWidth, height = mainwindow::PersonalizeWindowController::kHeight;
        struct Pane {
            std::string page;
            platform::Rect frame;
        };
        for (const auto& pane : { Pane { mainwindow::chatPageHTML(false), { kSidebarWidth, 0, width - kSidebarWidth, height } },
                 Pane { mainwindow::ZelkAISidebar::sidebarPage(false), { 0, 0, kSidebarWidth, height } } }) {
            views.push_back(platform.webViews().createWebView());
            windows.push_back(platform.createWindow());
            windows.back()->setContent(*views.back());
            windows.back()->setFrame(pane.frame);
            windows.back()->show();
            views.back()->onLoadFinished = [&loaded] { ++loaded; };
            views.back()->loadHTMLString(pane.page);
        }
        // Measured, like the window, once both pages have loaded.
        runUntil([&] { return loaded >= 2 && test::webProcesses().size() >= 2; }, std::chrono::seconds(30));
        barePair = measureProcesses(0);
    }
    runUntil([] { return test::webProcesses().empty(); }, std::chrono::seconds(30));
    std::printf("main window on a fresh profile against its two pages in bare windows:\n");
    std::printf("  web processes:      window %3zu   bare %3zu\n", window.processes, barePair.processes);
    std::printf("  web-process memory: window %7.1f MB   bare %7.1f MB   ratio %.2f (aim: at most 1.20)\n", window.megabytes, barePair.megabytes,
        window.megabytes / barePair.megabytes);
    return 0;
}
