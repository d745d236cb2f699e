// How soon a copy in another program reaches the clipboard history, beside a
// bare listener of X's selection-owner notices on a connection of its own.
// Each round another program (xclip) copies a new text after a quiet spell
// long enough for the history's poll to slow down; both are timed from the
// moment the copier is started: (a) the listener's notice, (b) the history's
// capture notice, posted once the entry is stored; between them, when the
// program's clipboard counted the change. Prints the medians and 95th
// percentiles and the history's ratios to the listener's.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_clipboard_copy [rounds]

#include "BenchSupport.h"
#include "clipboard/ClipboardCapture.h"
#include "clipboard/ClipboardManager.h"
#include "core/Environment.h"
#include "core/NotificationCenter.h"
#include "core/Process.h"
#include "integration/DesktopFixture.h"
#include "platform/Pasteboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdk.h>
#include <poll.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The bare baseline: XFixes selection-owner notices for CLIPBOARD, on a
// thread and connection of its own.
class OwnerListener {
public:
    explicit OwnerListener(const char* displayName)
    {
        m_display = XOpenDisplay(displayName);
        int event = 0, error = 0;
        if (!m_display || !XFixesQueryExtension(m_display, &event, &error))
            return;
        m_eventBase = event;
        XFixesSelectSelectionInput(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, "CLIPBOARD", False),
            XFixesSetSelectionOwnerNotifyMask);
        XFlush(m_display);
        m_thread = std::thread([this] { listen(); });
    }
    ~OwnerListener()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool isListening() const { return m_thread.joinable(); }

    // The first notice after `since`, if one came.
    std::optional<bench::Clock::time_point> noticeAfter(bench::Clock::time_point since)
    {
        std::lock_guard lock(m_mutex);
        for (auto notice : m_notices)
            if (notice >= since)
                return notice;
        return std::nullopt;
    }

private:
    void listen()
    {
        while (!m_stop) {
            pollfd descriptor { ConnectionNumber(m_display), POLLIN, 0 };
            ::poll(&descriptor, 1, 50);
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == m_eventBase + XFixesSelectionNotify) {
                    std::lock_guard lock(m_mutex);
                    m_notices.push_back(bench::Clock::now());
                }
            }
        }
    }

    Display* m_display = nullptr;
    int m_eventBase = 0;
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    std::vector<bench::Clock::time_point> m_notices;
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (!test::startGtk()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    test::DesktopEnvironment desktop("app.zelkai.ClipboardCopyBench",
        R"({"CFBundleIdentifier":"app.zelkai.ClipboardCopyBench","CFBundleDisplayName":"ZelkAI"})");
    OwnerListener listener(gdk_display_get_name(gdk_display_get_default()));
    if (!listener.isListening()) {
        std::fprintf(stderr, "no XFixes\n");
        return 1;
    }

    std::optional<bench::Clock::time_point> captured;
    // Where the program's share goes: its clipboard counted the change (the
    // owner's types and program known, the content read along).
    std::optional<bench::Clock::time_point> counted;
    auto& pasteboard = desktop.platform.pasteboard();
    int handler = pasteboard.addChangeHandler([&] { counted = bench::Clock::now(); });
    auto observer = core::env().notifications().addObserver(clipboard::kClipboardDidCapture, nullptr, core::Delivery::PostingThread,
        [&](const core::Notification&) { captured = bench::Clock::now(); });
    auto& manager = clipboard::ClipboardManager::shared();
    manager.startPolling(clipboard::ClipboardManager::kFastInterval);

    std::vector<double> bare, history, changes;
    std::vector<std::unique_ptr<core::ChildProcess>> copiers;
    for (int round = 0; round < rounds; ++round) {
        // Long enough for ten quiet polls: the poll is at its slow interval.
        bench::settle(2500ms);
        captured.reset();
        counted.reset();
        auto copier = std::make_unique<core::ChildProcess>(core::env().loop());
        core::ProcessOptions options;
        options.arguments = { "xclip", "-quiet", "-selection", "clipboard" };
        options.standardInput = "copy number " + std::to_string(round);
        auto start = bench::Clock::now();
        if (!copier->start(options, {}).has_value()) {
            std::fprintf(stderr, "xclip did not start\n");
            return 1;
        }
        copiers.push_back(std::move(copier));
        bool seen = bench::runUntil([&] { return captured.has_value() && listener.noticeAfter(start).has_value(); }, 10s);
        if (!seen) {
            std::fprintf(stderr, "round %d: the copy was not %s\n", round, captured ? "noticed by the listener" : "captured");
            continue;
        }
        bare.push_back(std::chrono::duration<double, std::milli>(*listener.noticeAfter(start) - start).count());
        history.push_back(std::chrono::duration<double, std::milli>(*captured - start).count());
        changes.push_back(counted ? std::chrono::duration<double, std::milli>(*counted - start).count() : -1);
        std::printf("round %2d: listener %6.1f ms  change counted %6.1f ms  history %6.1f ms\n", round, bare.back(), changes.back(),
            history.back());
        std::fflush(stdout);
    }
    core::env().notifications().removeObserver(observer);
    pasteboard.removeChangeHandler(handler);
    manager.stopPolling();
    if (bare.empty())
        return 1;
    double bareMedian = bench::median(bare), historyMedian = bench::median(history);
    double bareP95 = bench::percentile(bare, 0.95), historyP95 = bench::percentile(history, 0.95);
    std::printf("copy -> bare XFixes listener: median %.1f ms, p95 %.1f ms\n", bareMedian, bareP95);
    std::printf("copy -> change counted:       median %.1f ms, p95 %.1f ms\n", bench::median(changes), bench::percentile(changes, 0.95));
    std::printf("copy -> history row:          median %.1f ms, p95 %.1f ms\n", historyMedian, historyP95);
    std::printf("ratio: median %.2fx, p95 %.2fx (%zu copies)\n", historyMedian / bareMedian, historyP95 / bareP95, bare.size());
    return 0;
}
