// How soon after the last key an app page hears what was typed in another
// program, beside a bare listener of the accessibility bus's text changes
// that keeps the same rule: a text is told once it has been still for 1.2 s.
// Each round types a word into the entry helper's field; both are timed from
// the bus's news of the last change, as the bare listener heard it: (a) its
// still timer firing, (b) the app page's `typing` event with the text. The
// pause between rounds varies, so the last key falls anywhere between two of
// the watcher's ticks. Prints the medians and 95th percentiles and the
// watcher's ratios to the listener's.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_typing_latency [rounds]

#include "BenchSupport.h"
#include "bridge/BridgeDispatcher.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/OtherWindows.h"
#include "support/TestFiles.h"
#include "system/TypingWatch.h"

#include <atspi/atspi.h>
#include <glib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Controller = host::HTMLExperienceWindowController;
using WallClock = std::chrono::system_clock;

double wallMilliseconds(WallClock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

// The bare baseline: every text change on the bus restarts a 1.2 s timer;
// when it fires, the text has been still that long.
class StillListener {
public:
    StillListener()
    {
        m_listener = atspi_event_listener_new(&StillListener::heard, this, nullptr);
        m_listening = m_listener && atspi_event_listener_register(m_listener, "object:text-changed", nullptr);
    }
    ~StillListener()
    {
        if (m_timer)
            g_source_remove(m_timer);
        if (m_listener) {
            atspi_event_listener_deregister(m_listener, "object:text-changed", nullptr);
            g_object_unref(m_listener);
        }
    }
    bool isListening() const { return m_listening; }
    // Changes of controls of this bus name only.
    void follow(std::string busName) { m_busName = std::move(busName); }
    void reset()
    {
        m_lastChange.reset();
        m_still.reset();
    }
    std::optional<WallClock::time_point> lastChange() const { return m_lastChange; }
    std::optional<WallClock::time_point> still() const { return m_still; }

private:
    static void heard(AtspiEvent* event, void* data)
    {
        auto* self = static_cast<StillListener*>(data);
        auto* object = event->source ? ATSPI_OBJECT(event->source) : nullptr;
        if (object && object->app && object->app->bus_name && self->m_busName == object->app->bus_name) {
            self->m_lastChange = WallClock::now();
            self->m_still.reset();
            if (self->m_timer)
                g_source_remove(self->m_timer);
            self->m_timer = g_timeout_add(static_cast<guint>(sys::TypingWatch::kStill.count()), &StillListener::fired, self);
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
    static gboolean fired(gpointer data)
    {
        auto* self = static_cast<StillListener*>(data);
        self->m_timer = 0;
        self->m_still = WallClock::now();
        return G_SOURCE_REMOVE;
    }

    AtspiEventListener* m_listener = nullptr;
    bool m_listening = false;
    std::string m_busName;
    guint m_timer = 0;
    std::optional<WallClock::time_point> m_lastChange;
    std::optional<WallClock::time_point> m_still;
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (!test::startGtk()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    test::DesktopEnvironment desktop("app.zelkai.TypingLatencyBench",
        R"({"CFBundleIdentifier":"app.zelkai.TypingLatencyBench","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})");
    bridge::installBridge();

    // The app whose page keeps the time of each text it hears.
    registry::ZelkAIApps::Kind kind;
    kind.id = "typist";
    desktop.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "typist" });
    auto folder = desktop.home.path() / "apps" / "typist";
    test::writeFile(folder / "index.html",
        "<!doctype html><html><body><script>window.told = [];"
        "addEventListener('zelk:typing', e => { if (typeof e.detail.text === 'string') told.push([Date.now(), e.detail.text]); });"
        "zelk.ready();</script></body></html>");
    host::ExperienceSettings("typist").saveAppSettings({ { "typing", "on" } });
    auto made = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "typist");
    made->clearWebCache();
    auto* typist = made.get();
    host::AppControllers::shared().addController("typist", std::move(made));
    typist->presentWindow();
    if (!test::runMainLoopUntil([&] { return test::evaluateInPage(typist->webView().view(), "told.length") == "0"; }, 60s)) {
        std::fprintf(stderr, "the app's page did not load\n");
        return 1;
    }

    // The field typed into: the entry helper's form.
    auto log = desktop.home.path() / "form.log";
    int helper = test::startWithAccessibility({ ZELKAI_ENTRY_HELPER, log.string(), "form" });
    if (!helper || !test::runMainLoopUntil([&] { return !test::helperWindow(log).empty(); }, 60s)) {
        std::fprintf(stderr, "the entry helper did not start\n");
        return 1;
    }
    auto window = std::stoull(test::helperWindow(log));
    auto& watch = sys::TypingWatch::shared();
    desktop.platform.otherWindows().activateWindow(window);
    std::optional<sys::TypingWatch::Field> field;
    test::runMainLoopUntil([&] {
        field = watch.focusedField();
        return field && field->text.empty();
    }, 30s);
    watch.refreshTypingWatch();
    if (!field || !watch.isRunning()) {
        std::fprintf(stderr, "no field to type into, or the watcher is not running\n");
        test::endProgram(helper);
        return 1;
    }
    StillListener listener;
    if (!listener.isListening()) {
        std::fprintf(stderr, "no text changes from the accessibility bus\n");
        test::endProgram(helper);
        return 1;
    }
    listener.follow(field->busName);

    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> pause(0, 399);
    std::vector<double> bare, watcher;
    std::string text;
    size_t toldBefore = 0;
    for (int round = 0; round < rounds; ++round) {
        bench::settle(std::chrono::milliseconds(400 + pause(random)));
        listener.reset();
        text += (text.empty() ? "word" : " word") + std::to_string(round);
        test::outputWhileLooping({ "xdotool", "type", "--delay", "40", (round ? " word" : "word") + std::to_string(round) });
        std::optional<double> heardAt;
        // The page keeps the time it heard the text: it is read once the listener's timer fired.
        bool done = bench::runUntil([&] {
            if (!listener.still())
                return false;
            if (!heardAt) {
                auto told = nlohmann::json::parse(test::evaluateInPage(typist->webView().view(), "told"), nullptr, false);
                if (told.is_array() && told.size() > toldBefore && told.back()[1] == text) {
                    toldBefore = told.size();
                    heardAt = told.back()[0].get<double>();
                }
            }
            return heardAt && listener.still();
        }, 10s);
        if (!done || !listener.lastChange()) {
            std::fprintf(stderr, "round %d: the text was not %s\n", round, heardAt ? "still for the listener" : "told to the page");
            continue;
        }
        double from = wallMilliseconds(*listener.lastChange());
        bare.push_back(wallMilliseconds(*listener.still()) - from);
        watcher.push_back(*heardAt - from);
        std::printf("round %2d: listener %7.1f ms  typing watch %7.1f ms\n", round, bare.back(), watcher.back());
        std::fflush(stdout);
    }
    test::endProgram(helper);
    if (bare.empty())
        return 1;
    double bareMedian = bench::median(bare), watcherMedian = bench::median(watcher);
    double bareP95 = bench::percentile(bare, 0.95), watcherP95 = bench::percentile(watcher, 0.95);
    std::printf("last change -> bare listener, still 1.2 s: median %.1f ms, p95 %.1f ms\n", bareMedian, bareP95);
    std::printf("last change -> app page's typing event:   median %.1f ms, p95 %.1f ms\n", watcherMedian, watcherP95);
    std::printf("ratio: median %.2fx, p95 %.2fx (%zu words)\n", watcherMedian / bareMedian, watcherP95 / bareP95, bare.size());
    return 0;
}
