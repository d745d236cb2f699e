#include "bridge/BridgeCall.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/PermissionAnswers.h"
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
#include "platform/Application.h"
#include "platform/ColorSampler.h"
#include "platform/OtherWindows.h"
#include "platform/ScreenCapture.h"
#include "platform/WebView.h"
#include "platform/gtk/GStreamerScreenCapture.h"
#include "platform/gtk/GtkPlatform.h"
#include "registry/ZelkAIApps.h"
#include "screen/RecordFamily.h"
#include "screen/ScreenRecorder.h"
#include "screen/wayland/CursorStreamFixture.h"
#include "screen/wayland/ScreenCastBackendFixture.h"
#include "support/ScopedTempHome.h"
#include "support/MainLoopWait.h"
#include "support/CommandOutput.h"
#include "support/PortalWithBackend.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

using test::outputOf;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

// The colour the native window shows, and how far a decoded pixel may be
// from it after the trip through YUV and H.264. (The wlroots portal's colour
// picker reads a first byte that is a space or a line end as part of the
// picture's header.)
constexpr int kRed = 0x30, kGreen = 0x80, kBlue = 0xc0;
constexpr int kTolerance = 16;

struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

using test::runMainLoopUntil;

class KeptReply final : public platform::ScriptReply {
public:
    explicit KeptReply(std::shared_ptr<std::optional<json>> answer) : m_answer(std::move(answer)) { }
    void resolve(const std::string& valueJSON) override { *m_answer = json::parse(valueJSON); }
    void resolveText(std::string text) override { *m_answer = json::parse(text); }
    void reject(const std::string& message) override { *m_answer = json { { "error", message } }; }

private:
    std::shared_ptr<std::optional<json>> m_answer;
};

// Calls `visit` with each node of the compositor's tree of outputs and windows.
void forEachSwayWindow(const std::function<void(const json&)>& visit)
{
    std::function<void(const json&)> walk = [&](const json& node) {
        if (!node.is_object())
            return;
        visit(node);
        for (const char* children : { "nodes", "floating_nodes" })
            if (node.contains(children))
                for (const auto& child : node[children])
                    walk(child);
    };
    walk(json::parse(outputOf({ "swaymsg", "-r", "-t", "get_tree" }), nullptr, false));
}

// A native Wayland window of one colour over the whole screen, in front of
// the program's own (XWayland) window.
class NativeWindow {
public:
    NativeWindow()
    {
        char colour[8];
        std::snprintf(colour, sizeof colour, "%02x%02x%02x", kRed, kGreen, kBlue);
        std::string background = std::string("colors.background=") + colour;
        const char* arguments[] = { "foot", "--fullscreen", "-o", background.c_str(), "-o", "cursor.blink=no", "sleep", "600", nullptr };
        GError* error = nullptr;
        m_process = g_subprocess_newv(arguments, G_SUBPROCESS_FLAGS_STDERR_SILENCE, &error);
        if (error) {
            ADD_FAILURE() << "foot: " << error->message;
            g_error_free(error);
        }
    }
    ~NativeWindow()
    {
        if (m_process) {
            g_subprocess_force_exit(m_process);
            g_subprocess_wait(m_process, nullptr, nullptr);
            g_object_unref(m_process);
        }
    }
    // The compositor shows it full screen and gives it the keyboard.
    static bool inFront()
    {
        bool found = false;
        forEachSwayWindow([&](const json& node) {
            if (node.value("app_id", json()).is_string() && node["app_id"] == "foot" && node.value("fullscreen_mode", 0) == 1
                && node.value("focused", false))
                found = true;
        });
        return found;
    }

private:
    GSubprocess* m_process = nullptr;
};

// The average colour of one decoded frame of the file, and the share of its
// pixels near a colour (the native window's unless told).
struct Colour {
    int red, green, blue;
};

struct FrameColour {
    double red = 0, green = 0, blue = 0;
    double nearShare = 0;
    Colour topLeft {};
};
constexpr Colour kNative { kRed, kGreen, kBlue };
// What the program paints its own windows over with.
constexpr Colour kGrey { 0x80, 0x80, 0x80 };

std::optional<FrameColour> frameColour(const std::filesystem::path& file, int width, int height, Colour wanted = kNative)
{
    auto bytes = outputOf({ "ffmpeg", "-v", "error", "-i", file.string(), "-vf", "select=gte(n\\,3)", "-frames:v", "1", "-f", "rawvideo",
        "-pix_fmt", "rgb24", "-" });
    auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bytes.size() != pixels * 3)
        return std::nullopt;
    FrameColour colour;
    colour.topLeft = { static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]), static_cast<unsigned char>(bytes[2]) };
    std::size_t near = 0;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        int r = static_cast<unsigned char>(bytes[at]), g = static_cast<unsigned char>(bytes[at + 1]),
            b = static_cast<unsigned char>(bytes[at + 2]);
        colour.red += r;
        colour.green += g;
        colour.blue += b;
        if (std::abs(r - wanted.red) <= kTolerance && std::abs(g - wanted.green) <= kTolerance && std::abs(b - wanted.blue) <= kTolerance)
            ++near;
    }
    colour.red /= static_cast<double>(pixels);
    colour.green /= static_cast<double>(pixels);
    colour.blue /= static_cast<double>(pixels);
    colour.nearShare = static_cast<double>(near) / static_cast<double>(pixels);
    return colour;
}

json probe(const std::filesystem::path& file)
{
    auto text = outputOf({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height",
        "-of", "json", file.string() });
    auto parsed = json::parse(text, nullptr, false);
    return parsed.is_object() && parsed.contains("streams") && !parsed["streams"].empty() ? parsed["streams"][0] : json();
}

// The program on a headless Wayland desktop, through XWayland, with an app
// whose record calls are made as its page would make them.
struct WaylandSessionTest : testing::Test {
    WaylandSessionTest()
    {
        host::PageLoader::setReadyTime(20s);
        bridge::installBridge();
        screen::installRecordFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
        kind.id = "recorder";
    }
    ~WaylandSessionTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override
    {
        ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "not on a Wayland desktop";
        static const bool started = [] {
            platform::gtk::GtkPlatform::selectX11Backend();
            return gtk_init_check(nullptr, nullptr) != FALSE;
        }();
        ASSERT_TRUE(started) << "no XWayland";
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
    // The program's own window on the desktop, as the compositor places it.
    static std::optional<platform::Rect> ownWindowRect()
    {
        std::optional<platform::Rect> found;
        forEachSwayWindow([&](const json& node) {
            if (node.value("shell", "") == "xwayland" && node.contains("rect") && node.value("visible", false))
                found = platform::Rect { node["rect"].value("x", 0.0), node["rect"].value("y", 0.0), node["rect"].value("width", 0.0),
                    node["rect"].value("height", 0.0) };
        });
        return found;
    }
    // How many shares the wlroots portal restored from a kept token so far.
    static int restoredShares()
    {
        const char* folder = std::getenv("ZELKAI_WAYLAND_FOLDER");
        if (!folder)
            return -1;
        std::ifstream log(std::filesystem::path(folder) / "portal-wlr.log");
        std::string line;
        int restored = 0;
        while (std::getline(log, line))
            restored += line.find("restore data available") != std::string::npos;
        return restored;
    }
    // The colour the person picks, or none; no answer when none came in time.
    std::optional<std::optional<platform::SampledColor>> pickColor()
    {
        std::optional<std::optional<platform::SampledColor>> picked;
        platform.colorSampler().pickColor([&](std::optional<platform::SampledColor> color) { picked = color; });
        if (runMainLoopUntil([&] { return picked.has_value(); }, 15s))
            return picked;
        platform.colorSampler().cancelPick();
        return std::nullopt;
    }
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

    test::ScopedTempHome home;
    core::GLibEventLoop loop;
    core::Paths paths { core::Paths::fromEnvironment() };
    core::InformationFile info { core::InformationFile::fromJSONText(
        R"({"CFBundleIdentifier":"app.zelkai.WaylandSessionTest","CFBundleDisplayName":"ZelkAI"})") };
    core::UserDefaults defaults { loop, core::UserDefaults::fileFor(paths.configHome, "app.zelkai.WaylandSessionTest") };
    core::NotificationCenter notifications { loop };
    platform::gtk::GtkPlatform platform { "app.zelkai.WaylandSessionTest", home.path() / "icons", home.path() / "autostart", "ZelkAI" };
    core::Environment environment { loop, paths, info, defaults, notifications, platform };
    core::ScopedEnvironment installed { environment };
    registry::ZelkAIApps::Kind kind;
    std::unique_ptr<Controller> controller;
};

using WaylandRecordingTest = WaylandSessionTest;

TEST_F(WaylandRecordingTest, AnAreaOverANativeWindowHasItsPixels)
{
    NativeWindow native;
    ASSERT_TRUE(runMainLoopUntil([] { return NativeWindow::inFront(); }, 30s)) << outputOf({ "swaymsg", "-t", "get_tree" });

    // The portal shares the one screen without asking; the area is cut from
    // it. The program's own window behind it would be painted over.
    EXPECT_EQ(start({ { "area", { { "x", 400 }, { "y", 300 }, { "width", 320 }, { "height", 240 } } }, { "fps", 15 },
                  { "hideOwnWindows", false } }),
        true);
    ASSERT_NE(recorder(), nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= 1.5; }));
    ASSERT_TRUE(finishCapture());

    auto file = recorder()->finalURL;
    EXPECT_EQ(probe(file), json({ { "codec_name", "h264" }, { "width", 320 }, { "height", 240 } }));
    auto colour = frameColour(file, 320, 240);
    ASSERT_TRUE(colour.has_value()) << "no frame could be decoded";
    EXPECT_GT(colour->nearShare, 0.95) << "average colour " << colour->red << ", " << colour->green << ", " << colour->blue;
}

// The program's own (XWayland) window is painted over as under X11, though
// the desktop lists no windows to the program here.
TEST_F(WaylandRecordingTest, TheAppsOwnWindowIsPaintedGrey)
{
    std::optional<platform::Rect> own;
    ASSERT_TRUE(runMainLoopUntil([&] { return (own = ownWindowRect()).has_value(); }, 30s)) << outputOf({ "swaymsg", "-t", "get_tree" });
    ASSERT_GE(own->width, 240);
    ASSERT_GE(own->height, 180);
    int x = static_cast<int>(own->x + own->width / 2) - 120, y = static_cast<int>(own->y + own->height / 2) - 90;
    EXPECT_EQ(start({ { "area", { { "x", x }, { "y", y }, { "width", 240 }, { "height", 180 } } }, { "fps", 15 } }), true);
    ASSERT_NE(recorder(), nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= 1.5; }));
    ASSERT_TRUE(finishCapture());

    auto colour = frameColour(recorder()->finalURL, 240, 180, kGrey);
    ASSERT_TRUE(colour.has_value()) << "no frame could be decoded";
    EXPECT_GT(colour->nearShare, 0.95) << "average colour " << colour->red << ", " << colour->green << ", " << colour->blue;
}

// The compositor remembers what the portal has copied: a later share of a
// screen that hasn't changed since would get no frame until something moves.
TEST_F(WaylandRecordingTest, ALaterShareOfAStillScreenRecordsItFromTheStart)
{
    NativeWindow native;
    ASSERT_TRUE(runMainLoopUntil([] { return NativeWindow::inFront(); }, 30s));
    auto record = [&] {
        EXPECT_EQ(start({ { "area", { { "x", 0 }, { "y", 0 }, { "width", 320 }, { "height", 240 } } }, { "fps", 15 } }), true);
        return recorder() && runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= 1; });
    };
    ASSERT_TRUE(record());
    ASSERT_TRUE(ask({ { "op", "stop" } }).is_object());
    ASSERT_TRUE(record());
    ASSERT_TRUE(finishCapture());
    auto colour = frameColour(recorder()->finalURL, 320, 240);
    ASSERT_TRUE(colour.has_value()) << "no frame could be decoded";
    EXPECT_GT(colour->nearShare, 0.95) << "average colour " << colour->red << ", " << colour->green << ", " << colour->blue;
    // Where the compositor was made to paint, the screen shows as it is.
    EXPECT_NEAR(colour->topLeft.red, kRed, kTolerance);
    EXPECT_NEAR(colour->topLeft.green, kGreen, kTolerance);
    EXPECT_NEAR(colour->topLeft.blue, kBlue, kTolerance);
}

// XWayland knows the pointer only over its own windows: the answer has no
// track and no clicks rather than a frozen one, and says why.
TEST_F(WaylandRecordingTest, TheStopAnswersNoPointerTrackAndSaysWhy)
{
    NativeWindow native;
    ASSERT_TRUE(runMainLoopUntil([] { return NativeWindow::inFront(); }, 30s));
    EXPECT_EQ(start({ { "fps", 15 } }), true);
    ASSERT_NE(recorder(), nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= 1; }));
    auto answer = ask({ { "op", "stop" } });
    ASSERT_TRUE(answer.is_object() && answer.contains("track")) << answer;
    EXPECT_EQ(answer["track"], json::array());
    EXPECT_EQ(answer["clicks"], json::array());
    EXPECT_NE(answer.value("trackMissing", ""), "") << answer;
}

// The portal's token for the shared screen is kept in the settings and
// given at the next share, so that the desktop doesn't ask again.
TEST_F(WaylandRecordingTest, TheSharedScreenIsKeptInTheSettings)
{
    constexpr const char* kKey = platform::gtk::GStreamerScreenCapture::kRestoreTokenKey;
    auto record = [&] {
        EXPECT_EQ(start({ { "area", { { "x", 0 }, { "y", 0 }, { "width", 320 }, { "height", 240 } } }, { "fps", 15 } }), true);
        EXPECT_TRUE(runMainLoopUntil([&] { return recorder() && recorder()->secondsSinceStart() >= 0.5; }));
        EXPECT_TRUE(ask({ { "op", "stop" } }).is_object());
    };
    auto restored = restoredShares();
    ASSERT_GE(restored, 0) << "no portal log";
    record();
    auto first = defaults.string(kKey);
    ASSERT_TRUE(first.has_value() && !first->empty()) << "no token kept";
    EXPECT_EQ(restoredShares(), restored);
    // As at the next launch: the capture knows only the settings.
    record();
    EXPECT_EQ(restoredShares(), restored + 1) << "the portal was not given the kept token";
    EXPECT_TRUE(defaults.string(kKey).has_value());
}

using WaylandCursorMetadataTest = WaylandSessionTest;

// Where the desktop's portal sends the pointer beside the frames, the track
// is read from them: it follows the pointer wherever it is, in pixels of the
// recorded area, and the pointer is drawn in. Clicks don't come with the
// frames: there are none, and the answer says why.
TEST_F(WaylandCursorMetadataTest, TheTrackFollowsThePointerSentWithTheFrames)
{
    using test::CursorStream;
    constexpr std::uint32_t kHiddenEmbeddedOrMetadata = 7, kMetadata = 4;
    CursorStream screen;
    ASSERT_TRUE(runMainLoopUntil([&] { return screen.node().has_value(); })) << "PipeWire made no node";
    test::ScreenCastBackend backend(kHiddenEmbeddedOrMetadata, *screen.node());
    ASSERT_TRUE(backend.owned());
    test::PortalWithBackend portal(home.path() / "portals", test::ScreenCastBackend::kName, test::ScreenCastBackend::kInterface);
    ASSERT_TRUE(portal.running());

    constexpr int kLeft = 100, kTop = 100, kWidth = 960, kHeight = 400;
    EXPECT_EQ(start({ { "area", { { "x", kLeft }, { "y", kTop }, { "width", kWidth }, { "height", kHeight } } }, { "fps", 15 },
                  { "hideOwnWindows", false } }),
        true);
    ASSERT_NE(recorder(), nullptr);
    EXPECT_EQ(backend.cursorModeAsked, kMetadata);
    ASSERT_TRUE(runMainLoopUntil([&] { return recorder()->secondsSinceStart() >= 2; }));
    auto file = recorder()->finalURL;
    auto answer = ask({ { "op", "stop" } });
    ASSERT_TRUE(answer.is_object() && answer.contains("track")) << answer;
    EXPECT_FALSE(answer.contains("trackMissing")) << answer;
    EXPECT_EQ(answer["clicks"], json::array());
    EXPECT_NE(answer.value("clicksMissing", ""), "") << answer;

    // The pointer walks right along one row, a step a frame.
    const auto& track = answer["track"];
    ASSERT_GE(track.size(), 20u) << answer;
    std::set<double> columns;
    for (const auto& sample : track) {
        double x = sample["x"].get<double>(), y = sample["y"].get<double>();
        EXPECT_NEAR(y, CursorStream::kRow - kTop, 2) << sample;
        EXPECT_GE(x, CursorStream::kFirstColumn - kLeft - 2) << sample;
        EXPECT_LE(x, CursorStream::kLastColumn - kLeft + 2) << sample;
        EXPECT_EQ(std::fmod(x + kLeft - CursorStream::kFirstColumn, CursorStream::kStep), 0) << sample << " is off the path";
        columns.insert(x);
    }
    EXPECT_GE(columns.size(), 10u) << "the pointer stood still: " << track;

    // Its picture, a white square, is drawn into the frames.
    auto white = frameColour(file, kWidth, kHeight, { 0xff, 0xff, 0xff });
    ASSERT_TRUE(white.has_value()) << "no frame could be decoded";
    EXPECT_GE(white->nearShare * kWidth * kHeight, 100) << "no pointer drawn";
}

using WaylandAnswersTest = WaylandSessionTest;

// What only X11 could read or drive answers as where it isn't allowed.
TEST_F(WaylandAnswersTest, OtherProgramsCanBeNeitherReadNorDriven)
{
    NativeWindow native;
    ASSERT_TRUE(runMainLoopUntil([] { return NativeWindow::inFront(); }, 30s));
    auto& application = platform.application();
    EXPECT_FALSE(application.isAccessibilityTrusted());
    EXPECT_NE(application.otherProgramsRefusal().find("Wayland session"), std::string::npos) << application.otherProgramsRefusal();
    EXPECT_NE(application.shortcutsLimit(), "");
    EXPECT_FALSE(application.isActive());
    EXPECT_FALSE(application.frontmostApplication().has_value()) << "a Wayland program is in front";

    auto& windows = platform.otherWindows();
    EXPECT_EQ(windows.activeWindow(), 0u);
    EXPECT_TRUE(windows.windowList().empty());
    EXPECT_FALSE(windows.pressPasteKeys(platform::PasteKeys::ControlV));
    std::optional<platform::OtherWindows::Typed> typed;
    windows.typePieces(1, { "text" }, 1ms, [&](platform::OtherWindows::Typed outcome) { typed = outcome; });
    ASSERT_TRUE(runMainLoopUntil([&] { return typed.has_value(); }));
    EXPECT_EQ(*typed, platform::OtherWindows::Typed::Refused);
}

// The portal's colour picker reads the native window (the person clicks the
// middle of the screen), where XWayland's root window is black.
TEST_F(WaylandAnswersTest, TheColourPickerReadsTheNativeWindow)
{
    NativeWindow native;
    ASSERT_TRUE(runMainLoopUntil([] { return NativeWindow::inFront(); }, 30s));
    auto picked = pickColor();
    ASSERT_TRUE(picked.has_value()) << "no answer";
    ASSERT_TRUE(picked->has_value()) << "no colour";
    const auto& colour = **picked;
    EXPECT_NEAR(colour.red * 255, kRed, 1);
    EXPECT_NEAR(colour.green * 255, kGreen, 1);
    EXPECT_NEAR(colour.blue * 255, kBlue, 1);
}

// The portal's chooser asks when the recording starts: the program's own
// picker asks nothing and takes the screen.
TEST_F(WaylandAnswersTest, ThePickerLeavesTheChoiceToThePortal)
{
    auto picked = ask({ { "op", "pick" } });
    EXPECT_EQ(picked.value("kind", json()), "display") << picked;
    EXPECT_TRUE(picked.contains("id")) << picked;
}

using WaylandWithoutPortalTest = WaylandSessionTest;


// This suite's desktop is its own: its portal is stopped for good, by the
// first case that needs it gone.
void stopPortal()
{
    static bool stopped = false;
    const char* portal = std::getenv("ZELKAI_PORTAL_PID");
    ASSERT_NE(portal, nullptr);
    if (!stopped) {
        ASSERT_EQ(kill(static_cast<pid_t>(std::atoi(portal)), SIGTERM), 0);
        stopped = true;
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    auto portalOnBus = [&] {
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.portal.Desktop"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        gboolean owned = TRUE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned != FALSE;
    };
    EXPECT_TRUE(runMainLoopUntil([&] { return !portalOnBus(); }, 20s));
    g_object_unref(bus);
}

TEST_F(WaylandWithoutPortalTest, RecordingIsRefusedWithThePermissionsSentence)
{
    stopPortal();
    EXPECT_EQ(start({ { "area", { { "x", 0 }, { "y", 0 }, { "width", 320 }, { "height", 240 } } } }),
        json({ { "error", bridge::permissionDeniedText(environment, "screen") } }));
    EXPECT_EQ(recorder() ? recorder()->stream() : nullptr, nullptr) << "nothing records";
}

// No colour is read from XWayland's root window, which is black where the
// native windows are: without a portal the pick answers none at once.
TEST_F(WaylandWithoutPortalTest, TheColourPickerAnswersNone)
{
    NativeWindow native;
    ASSERT_TRUE(runMainLoopUntil([] { return NativeWindow::inFront(); }, 30s));
    stopPortal();
    auto picked = pickColor();
    ASSERT_TRUE(picked.has_value()) << "no answer: the pick still waits for a click";
    EXPECT_FALSE(picked->has_value());
}

} // namespace
