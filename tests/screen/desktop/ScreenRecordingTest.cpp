#include "bridge/BridgeCall.h"
#include "bridge/BridgeDispatcher.h"
#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/Process.h"
#include "core/UserDefaults.h"
#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/PageLoader.h"
#include "registry/ZelkAIApps.h"
#include "platform/ScreenCapture.h"
#include "platform/WebView.h"
#include "platform/gtk/GtkPlatform.h"
#include "screen/RecordFamily.h"
#include "screen/ScreenRecorder.h"
#include "support/ScopedTempHome.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

// Last: Xlib's macros would change the names of the headers above.
#include "HelperWindows.h"
#include "support/MainLoopWait.h"
#include "support/CommandOutput.h"

using namespace std::chrono_literals;

using test::outputOf;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

using test::runMainLoopUntil;

bool xdotool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    core::ProcessOptions options;
    options.arguments = std::move(arguments);
    options.timeLimit = std::chrono::seconds(10);
    auto result = core::runProcess(options);
    return result.has_value() && result.value().succeeded();
}

// A rectangle of the screen in pixels, from its top left.
struct XGeometry {
    int x = -1, y = -1, width = -1, height = -1;
    bool operator==(const XGeometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const XGeometry& g)
{
    return out << "(" << g.x << ", " << g.y << ", " << g.width << " x " << g.height << ")";
}

// The answer a page would get.
class KeptReply final : public platform::ScriptReply {
public:
    explicit KeptReply(std::shared_ptr<std::optional<json>> answer) : m_answer(std::move(answer)) { }
    void resolve(const std::string& valueJSON) override { *m_answer = json::parse(valueJSON); }
    void resolveText(std::string text) override { *m_answer = json::parse(text); }
    void reject(const std::string& message) override { *m_answer = json { { "error", message } }; }

private:
    std::shared_ptr<std::optional<json>> m_answer;
};

// The rectangle of the window manager's frame around a window, as xwininfo
// tells it of the frame (the window's ancestor just below the root).
XGeometry frameByXwininfo(std::uint64_t window)
{
    auto idOf = [](const std::string& text, const std::string& label) -> std::string {
        auto at = text.find(label);
        if (at == std::string::npos)
            return {};
        auto start = at + label.size();
        return text.substr(start, text.find_first_of(" \n", start) - start);
    };
    std::string current = std::to_string(window);
    for (int depth = 0; depth < 8; ++depth) {
        auto tree = outputOf({ "xwininfo", "-tree", "-id", current });
        auto parent = idOf(tree, "Parent window id: ");
        if (parent.empty() || parent == idOf(tree, "Root window id: "))
            break;
        current = parent;
    }
    auto info = outputOf({ "xwininfo", "-id", current });
    XGeometry geometry;
    auto number = [&](const std::string& label) {
        auto at = info.find(label);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
    };
    geometry.x = number("Absolute upper-left X:");
    geometry.y = number("Absolute upper-left Y:");
    geometry.width = number("Width:");
    geometry.height = number("Height:");
    return geometry;
}

json probe(const std::filesystem::path& file)
{
    auto text = outputOf({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height",
        "-of", "json", file.string() });
    auto parsed = json::parse(text, nullptr, false);
    return parsed.is_object() && parsed.contains("streams") && !parsed["streams"].empty() ? parsed["streams"][0] : json();
}

// An app that records the real screen of the virtual X server, its record
// calls made as its page would make them.
struct ScreenRecordingTest : testing::Test {
    ScreenRecordingTest()
    {
        host::PageLoader::setReadyTime(20s);
        bridge::installBridge();
        screen::installRecordFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
        kind.id = "recorder";
    }
    ~ScreenRecordingTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override
    {
        static const bool started = [] {
            platform::gtk::GtkPlatform::selectX11Backend();
            return gtk_init_check(nullptr, nullptr) != FALSE;
        }();
        ASSERT_TRUE(started) << "no display";
        auto folder = home.path() / "apps" / "recorder";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.html") << "<!doctype html><html><body><script>zelk.ready();</script></body></html>";
        host::ExperienceSettings("recorder").setAppSetting("screen", "on");
        controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "recorder");
        controller->clearWebCache();
        controller->presentWindow();
        ASSERT_TRUE(runMainLoopUntil([&] { return !controller->ownWindowNumbers().empty(); }));
    }
    void TearDown() override
    {
        screen::Recorders::shared().remove("recorder");
        controller.reset();
    }

    // Posts a record call and waits for its answer; {"error": sentence} for a refusal.
    json ask(json body)
    {
        body["action"] = "record";
        auto answer = std::make_shared<std::optional<json>>();
        auto call = std::make_shared<bridge::BridgeCall>(controller->weakPtr(), "record", std::make_unique<json>(body),
            std::make_unique<KeptReply>(answer), core::WeakPtr<host::ZelkWebView>(), bridge::SendingPage::Main);
        EXPECT_TRUE(screen::handleRecordCall(call));
        EXPECT_TRUE(runMainLoopUntil([&] { return answer->has_value(); }, 60s)) << body;
        return answer->value_or(json("no answer"));
    }
    json start(json options) { return ask({ { "op", "start" }, { "options", std::move(options) } }); }
    screen::ScreenRecorder* recorder() { return screen::Recorders::shared().find("recorder"); }
    // Ends the capture through the platform and waits for its file.
    bool finishCapture()
    {
        auto* stream = recorder() ? recorder()->stream() : nullptr;
        if (!stream)
            return false;
        bool finished = false;
        stream->onFinished = [&] { finished = true; };
        stream->stop();
        return runMainLoopUntil([&] { return finished; }, 30s);
    }
    // The windows the app may record, by id.
    std::map<std::uint64_t, json> listed()
    {
        std::map<std::uint64_t, json> byId;
        for (const auto& window : ask({ { "op", "windows" } }))
            if (window.is_object())
                byId[window["id"].get<std::uint64_t>()] = window;
        return byId;
    }

    test::ScopedTempHome home;
    core::GLibEventLoop loop;
    core::Paths paths { core::Paths::fromEnvironment() };
    core::InformationFile info { core::InformationFile::fromJSONText(
        R"({"CFBundleIdentifier":"app.zelkai.ScreenRecordingTest","CFBundleDisplayName":"ZelkAI"})") };
    core::UserDefaults defaults { loop, core::UserDefaults::fileFor(paths.configHome, "app.zelkai.ScreenRecordingTest") };
    core::NotificationCenter notifications { loop };
    platform::gtk::GtkPlatform platform { "app.zelkai.ScreenRecordingTest", home.path() / "icons", home.path() / "autostart", "ZelkAI" };
    core::Environment environment { loop, paths, info, defaults, notifications, platform };
    core::ScopedEnvironment installed { environment };
    registry::ZelkAIApps::Kind kind;
    std::unique_ptr<Controller> controller;
};

TEST_F(ScreenRecordingTest, AnAreaWithThePointersPathAndClicks)
{
    // Odd sides are cut to even ones for the encoder.
    const int left = 100, top = 120;
    EXPECT_EQ(start({ { "area", { { "x", 100 }, { "y", 120 }, { "width", 321 }, { "height", 241 } } }, { "fps", 15 } }), true);
    ASSERT_NE(recorder(), nullptr);
    auto sampled = [&](double x, double y) {
        return runMainLoopUntil([&] {
            const auto& track = recorder()->track();
            return !track.empty() && track.back().x == x && track.back().y == y;
        });
    };
    ASSERT_TRUE(xdotool({ "mousemove", std::to_string(left + 50), std::to_string(top + 40) }));
    ASSERT_TRUE(sampled(50, 40));
    ASSERT_TRUE(xdotool({ "click", "1" }));
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->clicks().size() == 1; }));
    ASSERT_TRUE(xdotool({ "mousemove", std::to_string(left + 200), std::to_string(top + 150) }));
    ASSERT_TRUE(sampled(200, 150));
    ASSERT_TRUE(xdotool({ "click", "3" }));
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->clicks().size() == 2; }));
    // Outside the area: no sample, no click.
    ASSERT_TRUE(xdotool({ "mousemove", "900", "700" }));
    ASSERT_TRUE(xdotool({ "click", "1" }));
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= 2; }, 20s));
    ASSERT_TRUE(finishCapture());

    auto file = recorder()->finalURL;
    EXPECT_EQ(probe(file), json({ { "codec_name", "h264" }, { "width", 320 }, { "height", 240 } }));
    for (const auto& sample : recorder()->track())
        EXPECT_TRUE(sample.x <= 321 && sample.y <= 241) << sample.x << ", " << sample.y;
    const auto& clicks = recorder()->clicks();
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0], (screen::Click { clicks[0].t, 50, 40, "left" }));
    EXPECT_EQ(clicks[1], (screen::Click { clicks[1].t, 200, 150, "right" }));
    EXPECT_LT(clicks[0].t, clicks[1].t);
}

// Another X connection of this process opens while frames are read: a
// reader holding a server grab would wait on it for ever.
TEST_F(ScreenRecordingTest, OtherConnectionsOpenWhileItRecords)
{
    EXPECT_EQ(start({ { "area", { { "x", 0 }, { "y", 0 }, { "width", 400 }, { "height", 300 } } }, { "fps", 60 } }), true);
    std::atomic<bool> opening = true;
    std::thread watchdog([&] {
        for (int tenths = 0; tenths < 300 && opening; ++tenths)
            std::this_thread::sleep_for(100ms);
        if (opening) {
            std::fputs("an X connection did not open within 30 s of a recording\n", stderr);
            std::_Exit(1);
        }
    });
    int opened = 0;
    for (auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;) {
        if (Display* display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            ++opened;
        }
        g_main_context_iteration(nullptr, FALSE);
    }
    opening = false;
    watchdog.join();
    EXPECT_GT(opened, 10);
    ASSERT_TRUE(finishCapture());
}

TEST_F(ScreenRecordingTest, OneWindowOfAnotherProgram)
{
    test::HelperWindows helpers;
    auto window = helpers.open("recorded", 500, 300, 200, 150);
    ASSERT_TRUE(runMainLoopUntil([&] { return listed().count(window) == 1; }));
    auto frame = frameByXwininfo(window);

    EXPECT_EQ(start({ { "window", window } }), true);
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= 0.5; }));
    ASSERT_TRUE(finishCapture());
    EXPECT_EQ(probe(recorder()->finalURL),
        json({ { "codec_name", "h264" }, { "width", frame.width - frame.width % 2 }, { "height", frame.height - frame.height % 2 } }));
    screen::Recorders::shared().remove("recorder");

    EXPECT_EQ(start({ { "window", 4242 } }), json({ { "error", "no window 4242 on screen: zelk.record.windows() lists them" } }));
}

// A window listed to the page may close before its capture starts: the
// capture fails with a reason and the program goes on.
TEST_F(ScreenRecordingTest, AWindowClosedBeforeItsCaptureStartsIsAnError)
{
    test::HelperWindows helpers;
    auto window = helpers.open("closing", 500, 300, 200, 150);
    helpers.close(window);

    platform::CaptureSettings settings;
    settings.window = window;
    settings.file = home.path() / "closed.mp4";
    auto stream = platform.screenCapture().startCapture(settings);
    ASSERT_TRUE(stream);
    std::optional<std::optional<std::string>> started;
    stream->onStarted = [&](const std::optional<std::string>& error) { started = error; };
    ASSERT_TRUE(runMainLoopUntil([&] { return started.has_value(); }));
    EXPECT_EQ(*started, "the window " + std::to_string(window) + " is not on screen");
    EXPECT_FALSE(std::filesystem::exists(settings.file));
}

TEST_F(ScreenRecordingTest, WindowsListsOtherProgramsWithTheirFrames)
{
    test::HelperWindows helpers;
    auto wide = helpers.open("wide one", 300, 200, 260, 180);
    auto narrow = helpers.open("narrow", 700, 200, 30, 100);
    auto barely = helpers.open("barely", 800, 200, 30, 100);
    ASSERT_TRUE(runMainLoopUntil([&] {
        auto byId = listed();
        return byId.count(wide) && frameByXwininfo(narrow).width > 0 && frameByXwininfo(barely).width > 0;
    }));
    // Frames 40 and 41 wide, whatever the window manager's borders take.
    int borders = frameByXwininfo(narrow).width - 30;
    helpers.resize(narrow, 700, 200, 40 - borders, 100);
    helpers.resize(barely, 800, 200, 41 - borders, 100);
    ASSERT_TRUE(runMainLoopUntil([&] { return frameByXwininfo(barely).width == 41 && frameByXwininfo(narrow).width == 40; }));

    std::map<std::uint64_t, json> byId;
    ASSERT_TRUE(runMainLoopUntil([&] {
        byId = listed();
        return byId.count(barely) && byId[barely]["width"] == 41;
    }));
    EXPECT_EQ(byId.count(narrow), 0u) << "40 wide";
    for (auto number : controller->ownWindowNumbers())
        EXPECT_EQ(byId.count(number), 0u) << "the app's own window " << number;
    for (auto window : { wide, barely }) {
        auto frame = frameByXwininfo(window);
        const auto& entry = byId[window];
        EXPECT_EQ(entry["app"], "zelkai-helper");
        EXPECT_EQ((XGeometry { entry["x"].get<int>(), entry["y"].get<int>(), entry["width"].get<int>(), entry["height"].get<int>() }),
            frame);
    }
    EXPECT_EQ(byId[wide]["title"], "wide one");
}

// The session bus's screen saver, owned by the test: it tells when the screen locks.
class ScreenSaverOwner {
public:
    ScreenSaverOwner()
    {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (address)
            m_bus = g_dbus_connection_new_for_address_sync(address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
        g_free(address);
        if (m_bus)
            m_owner = g_bus_own_name_on_connection(m_bus, "org.freedesktop.ScreenSaver", G_BUS_NAME_OWNER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, gpointer owned) { *static_cast<bool*>(owned) = true; }, nullptr, &m_owned, nullptr);
    }
    ~ScreenSaverOwner()
    {
        if (m_owner)
            g_bus_unown_name(m_owner);
        if (m_bus)
            g_object_unref(m_bus);
    }
    bool owned() const { return m_owned; }
    void tell(bool active)
    {
        g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged",
            g_variant_new("(b)", active), nullptr);
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    }

private:
    GDBusConnection* m_bus = nullptr;
    guint m_owner = 0;
    bool m_owned = false;
};

double probedDuration(const std::filesystem::path& file)
{
    auto text = outputOf({ "ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string() });
    return text.empty() ? -1 : std::atof(text.c_str());
}

// Each video frame's size and checksum as stored, its times left out.
struct FrameSum {
    long size = 0;
    std::string hash;
};

std::vector<FrameSum> frameSums(const std::filesystem::path& file)
{
    auto text = outputOf({ "ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v", "-c", "copy", "-f", "framemd5", "-" });
    std::vector<FrameSum> sums;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // stream, dts, pts, duration, size, hash
        auto hashAt = line.rfind(',');
        auto sizeAt = line.rfind(',', hashAt - 1);
        sums.push_back({ std::atol(line.c_str() + sizeAt + 1), line.substr(hashAt + 2) });
    }
    return sums;
}

TEST_F(ScreenRecordingTest, ScreenLocksBecomePiecesJoinedIntoOneFile)
{
    ScreenSaverOwner screenSaver;
    ASSERT_TRUE(runMainLoopUntil([&] { return screenSaver.owned(); }));
    EXPECT_EQ(start({ { "area", { { "x", 0 }, { "y", 0 }, { "width", 320 }, { "height", 240 } } }, { "fps", 10 } }), true);
    auto final = recorder()->finalURL;
    auto scratch = home.path() / "pieces";
    std::filesystem::create_directories(scratch);
    std::vector<std::filesystem::path> kept;
    for (int lock = 1; lock <= 2; ++lock) {
        ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= lock * 1.0; }));
        screenSaver.tell(true);
        ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->pieces.size() == static_cast<size_t>(lock + 1); }, 30s))
            << "piece " << lock + 1;
        screenSaver.tell(false);
        // The piece before is complete now: kept aside, as the join removes it.
        auto piece = recorder()->pieces[static_cast<size_t>(lock - 1)];
        kept.push_back(scratch / piece.filename());
        std::filesystem::copy_file(piece, kept.back());
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= 3.5; }));
    auto answer = ask({ { "op", "stop" } });
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_EQ(answer["src"], ".support/recordings/" + final.filename().string());
    EXPECT_EQ(answer["width"], 320);

    // One file is left, as long as its pieces; its frames are theirs, copied.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(final.parent_path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string> { final.filename().string() });
    EXPECT_NEAR(probedDuration(final), answer["duration"].get<double>(), 0.15);
    double before = probedDuration(kept[0]) + probedDuration(kept[1]);
    EXPECT_GT(answer["duration"].get<double>(), before);
    // Every frame is the pieces' own, copied; only the first frame of a
    // later piece grows by the stream's headers, put in front of it.
    auto joined = frameSums(final);
    auto first = frameSums(kept[0]), second = frameSums(kept[1]);
    ASSERT_GT(joined.size(), first.size() + second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(joined[i].hash, first[i].hash) << "frame " << i;
    for (size_t i = 0; i < second.size(); ++i) {
        const auto& frame = joined[first.size() + i];
        if (i == 0)
            EXPECT_GT(frame.size, second[i].size);
        else
            EXPECT_EQ(frame.hash, second[i].hash) << "frame " << first.size() + i;
    }
    // The activity journal tells of both interruptions.
    EXPECT_EQ(outputOf({ "grep", "-cF", "interrupted the recording (the screen locked [0])",
                  (controller->folder() / ".support" / "activity.jsonl").string() }),
        "2\n");
}

// The longest time the main loop went without a turn while it ran, seen by
// a 10 ms timer on it: where every window's events are handled. Time the
// thread was ready but waited for a processor (a loaded machine) is not
// the loop's doing and is left out.
class MainLoopTicks {
public:
    MainLoopTicks() : m_last(g_get_monotonic_time()), m_lastWait(waitedUs()), m_source(g_timeout_add(10, &MainLoopTicks::tick, this)) { }
    ~MainLoopTicks() { g_source_remove(m_source); }
    double longestGapMs() const { return std::max(m_longest, gapSinceLast()) / 1000.0; }

private:
    // Microseconds this thread spent runnable but not running.
    static gint64 waitedUs()
    {
        std::ifstream stats("/proc/thread-self/schedstat");
        long long running = 0, waiting = 0;
        if (!(stats >> running >> waiting))
            return 0;
        return waiting / 1000;
    }
    gint64 gapSinceLast() const { return (g_get_monotonic_time() - m_last) - (waitedUs() - m_lastWait); }
    static gboolean tick(gpointer data) noexcept
    {
        auto* self = static_cast<MainLoopTicks*>(data);
        self->m_longest = std::max(self->m_longest, self->gapSinceLast());
        self->m_last = g_get_monotonic_time();
        self->m_lastWait = waitedUs();
        return G_SOURCE_CONTINUE;
    }

    gint64 m_last;
    gint64 m_lastWait;
    gint64 m_longest = 0;
    guint m_source;
};

// Its pieces are read and joined while the loop goes on.
TEST_F(ScreenRecordingTest, AStopOfSeveralPiecesKeepsTheMainLoopTurning)
{
    ScreenSaverOwner screenSaver;
    ASSERT_TRUE(runMainLoopUntil([&] { return screenSaver.owned(); }));
    EXPECT_EQ(start({ { "area", { { "x", 0 }, { "y", 0 }, { "width", 320 }, { "height", 240 } } }, { "fps", 10 } }), true);
    for (size_t lock = 1; lock <= 3; ++lock) {
        ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= lock * 1.2; }));
        screenSaver.tell(true);
        ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->pieces.size() == lock + 1; }, 30s)) << "piece " << lock + 1;
        screenSaver.tell(false);
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= 5.5; }));
    auto final = recorder()->finalURL;
    MainLoopTicks ticks;
    auto answer = ask({ { "op", "stop" } });
    double longest = ticks.longestGapMs();
    ASSERT_TRUE(answer.is_object()) << answer;
    EXPECT_LT(longest, 100) << "the main loop stood still while the stop read and joined 4 pieces";
    EXPECT_EQ(answer["width"], 320);
    EXPECT_NEAR(probedDuration(final), answer["duration"].get<double>(), 0.05);
}

// The answer's length is the file's, and its times count on the file's clock.
TEST_F(ScreenRecordingTest, TheStopAnswersTheLengthOfTheFile)
{
    ASSERT_TRUE(xdotool({ "mousemove", "100", "100" }));
    EXPECT_EQ(start({ { "area", { { "x", 0 }, { "y", 0 }, { "width", 320 }, { "height", 240 } } }, { "fps", 30 } }), true);
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= 2; }));
    auto final = recorder()->finalURL;
    auto answer = ask({ { "op", "stop" } });
    ASSERT_TRUE(answer.is_object()) << answer;
    double probed = probedDuration(final);
    EXPECT_NEAR(answer["duration"].get<double>(), probed, 0.035);
    EXPECT_EQ(answer["height"], 240);
    ASSERT_FALSE(answer["track"].empty());
    for (const auto& sample : answer["track"]) {
        EXPECT_GE(sample["t"].get<double>(), 0);
        EXPECT_LE(sample["t"].get<double>(), probed);
    }
}

// The chooser: Return takes the selected row (the front window first),
// Escape cancels.
TEST_F(ScreenRecordingTest, PickInTheChooser)
{
    test::HelperWindows helpers;
    auto window = helpers.open("chosen one", 400, 300, 300, 200);
    ASSERT_TRUE(runMainLoopUntil([&] { return listed().count(window) == 1; }));
    auto pick = [&](const char* key) {
        auto answer = std::make_shared<std::optional<json>>();
        json body = { { "action", "record" }, { "op", "pick" } };
        auto call = std::make_shared<bridge::BridgeCall>(controller->weakPtr(), "record", std::make_unique<json>(body),
            std::make_unique<KeptReply>(answer), core::WeakPtr<host::ZelkWebView>(), bridge::SendingPage::Main);
        EXPECT_TRUE(screen::handleRecordCall(call));
        std::string chooser;
        EXPECT_TRUE(runMainLoopUntil([&] {
            chooser = outputOf({ "xdotool", "search", "--onlyvisible", "--name", "Choose what to record" });
            return !chooser.empty();
        }));
        chooser = chooser.substr(0, chooser.find('\n'));
        EXPECT_TRUE(xdotool({ "windowactivate", "--sync", chooser }));
        EXPECT_TRUE(xdotool({ "key", "--window", chooser, key }));
        EXPECT_TRUE(runMainLoopUntil([&] { return answer->has_value(); }));
        return answer->value_or(json("no answer"));
    };
    EXPECT_EQ(pick("Return"), json({ { "kind", "window" }, { "id", window }, { "title", "chosen one" }, { "app", "zelkai-helper" } }));
    EXPECT_EQ(pick("Escape"), nullptr);
}

} // namespace
