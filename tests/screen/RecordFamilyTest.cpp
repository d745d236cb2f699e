#include "screen/RecordTestSupport.h"

#include "bridge/PermissionAnswers.h"
#include "core/Environment.h"
#include "screen/CursorTrack.h"
#include "screen/RecordOptions.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {

using nlohmann::json;
using platform::PermissionState;

const char* const kAccessOff = "refused: screen recording is off for this app: ask with `ACCESS: screen — why`";

struct RecordFamilyTest : test::RecordTest { };

TEST_F(RecordFamilyTest, AccessThenFacilityThenTestThenPermission)
{
    struct Case {
        const char* what;
        bool switchOn;
        bool available;
        bool testing;
        bool testAnswers;
        PermissionState permission;
        json body;
        json expected;
        std::vector<std::string> prompts;
    };
    const json windows = { { "action", "record" }, { "op", "windows" } };
    const json odd = { { "action", "record" }, { "op", "rewind" } };
    const std::string denied = "refused: " + bridge::permissionDeniedText(core::env(), "screen");
    for (const auto& c : std::vector<Case> {
             { "switch off, even for an unknown op", false, false, true, true, PermissionState::Refused, odd, kAccessOff, {} },
             { "no facility, even in a test", true, false, true, true, PermissionState::Allowed, windows,
                 "refused: recording the screen needs what this computer lacks", {} },
             { "a test gets the test answers, never a prompt", true, true, true, true, PermissionState::NotAsked, windows,
                 "made-up windows", {} },
             { "a test without test answers records nothing", true, true, true, false, PermissionState::Refused, windows,
                 "refused: a test records nothing: the person tries recording for real", {} },
             { "refused by the desktop", true, true, false, true, PermissionState::Refused, windows, denied, {} },
             { "never asked: prompts, answers at once", true, true, false, true, PermissionState::NotAsked, windows, denied,
                 { "screen" } },
             { "an unknown op", true, true, false, true, PermissionState::Allowed, odd,
                 "refused: record: pick(), windows(), start({…}) or stop()", {} },
             { "an op that is not text", true, true, false, true, PermissionState::Allowed, { { "action", "record" }, { "op", 1 } },
                 "refused: record: pick(), windows(), start({…}) or stop()", {} },
             { "a near name is not taken", true, true, false, true, PermissionState::Allowed, { { "action", "records" } },
                 "refused: unknown action: records", {} },
         }) {
        host::ExperienceSettings("rec").setAppSetting("screen", c.switchOn ? "on" : "off");
        capture().available = c.available;
        controller->setTesting(c.testing);
        screen::Recorders::shared().setTestCall(nullptr);
        if (c.testAnswers)
            screen::Recorders::shared().setTestCall([](auto&, const std::string& op, host::BridgeReply reply) {
                json answer = "made-up " + op;
                reply(&answer, nullptr);
            });
        env.platform.grants.states = { { "screen", c.permission } };
        env.platform.grants.prompts.clear();
        EXPECT_EQ(call(c.body), c.expected) << c.what;
        EXPECT_EQ(env.platform.grants.prompts, c.prompts) << c.what;
        EXPECT_TRUE(capture().requests.empty()) << c.what;
        if (c.testing && c.available && !c.testAnswers && c.switchOn) {
            EXPECT_EQ(controller->testLog(), std::vector<std::string> { "record windows (a test records nothing)" }) << c.what;
        }
    }
}

TEST_F(RecordFamilyTest, StartOptionsAsRead)
{
    using screen::RecordOptions;
    struct Case {
        const char* what;
        json options;
        int fps;
        bool hide;
        bool hasArea;
    };
    const json area = { { "x", 10 }, { "y", 20 }, { "width", 11 }, { "height", 40 } };
    for (const auto& c : std::vector<Case> {
             { "nothing given", json::object(), 30, true, false },
             { "fps 0", { { "fps", 0 } }, 1, true, false },
             { "fps negative", { { "fps", -4 } }, 1, true, false },
             { "fps 29.97 is cut", { { "fps", 29.97 } }, 29, true, false },
             { "fps 61", { { "fps", 61 } }, 60, true, false },
             { "fps 120", { { "fps", 120 } }, 60, true, false },
             { "fps as text", { { "fps", "x" } }, 30, true, false },
             { "an area 11 wide", { { "area", area } }, 30, true, true },
             { "an area 10 wide", { { "area", { { "x", 0 }, { "y", 0 }, { "width", 10 }, { "height", 40 } } } }, 30, true, false },
             { "an area without height", { { "area", { { "x", 0 }, { "y", 0 }, { "width", 100 } } } }, 30, true, false },
             { "an area with a text side", { { "area", { { "x", 0 }, { "y", 0 }, { "width", 100 }, { "height", "9" } } } }, 30, true,
                 false },
             { "the older key turns hiding off", { { RecordOptions::kOlderHideOwnWindows, false } }, 30, false, false },
             { "the newer key wins", { { RecordOptions::kHideOwnWindows, true }, { RecordOptions::kOlderHideOwnWindows, false } }, 30,
                 true, false },
             { "a newer key that is not true/false is absent",
                 { { RecordOptions::kHideOwnWindows, "no" }, { RecordOptions::kOlderHideOwnWindows, false } }, 30, false, false },
         }) {
        auto read = RecordOptions::read(c.options);
        EXPECT_EQ(read.fps, c.fps) << c.what;
        EXPECT_EQ(read.hideOwnWindows, c.hide) << c.what;
        EXPECT_EQ(read.area.has_value(), c.hasArea) << c.what;
    }
    auto typed = RecordOptions::read({ { "window", "12" }, { "display", 2.9 }, { "cursor", 0 }, { "audio", true } });
    EXPECT_FALSE(typed.window);
    EXPECT_EQ(typed.display, 2u);
    EXPECT_TRUE(typed.cursor);
    EXPECT_TRUE(typed.audio);
    EXPECT_FALSE(typed.microphone);
}

TEST_F(RecordFamilyTest, MadeUpTrackAndClicks)
{
    auto track = screen::madeUpCursorTrack(0, 60, 1.0 / 30);
    ASSERT_EQ(track.size(), 1801u);
    EXPECT_EQ(track.back().t, 60.0);
    EXPECT_EQ(track[1].t, 0.033);
    // The sweep rests at the right for 3 s, then jumps back.
    EXPECT_EQ(track[300].x, 1680);
    EXPECT_EQ(track[360].x, 240);
    auto clicks = screen::madeUpClicks(4, 60, 9);
    ASSERT_EQ(clicks.size(), 7u);
    EXPECT_EQ(clicks.front(), (screen::Click { 4, 880, 263, "left" }));
    EXPECT_EQ(clicks.back().t, 58);
}

// What a start hands the capture, and what it answers.
TEST_F(RecordFamilyTest, StartChoosesWhatToRecord)
{
    auto own = controller->ownWindowNumbers();
    ASSERT_FALSE(own.empty());
    env.platform.others.windows = {
        { 900, "Editor", "notes.txt", { 100, 200, 300, 400 }, true },
        { own.front(), "ZelkAI", "rec", { 0, 0, 500, 500 }, true },
    };
    env.platform.screenList.push_back({ { 1440, 0, 800, 600 }, { 1440, 0, 800, 600 }, 2 });
    struct Case {
        const char* what;
        json options;
        json answer;
        std::optional<std::uint64_t> window;
        platform::Rect area;
        double scale;
        std::vector<std::uint64_t> hidden;
    };
    for (const auto& c : std::vector<Case> {
             { "the main display, own windows hidden", json::object(), true, std::nullopt, { 0, 0, 1440, 900 }, 1, own },
             { "hiding off", { { "hideOwnWindows", false } }, true, std::nullopt, { 0, 0, 1440, 900 }, 1, {} },
             // The area counts from the display's top left: y 50 down is 750 up from the bottom.
             { "an area", { { "area", { { "x", 100 }, { "y", 50 }, { "width", 200 }, { "height", 100 } } } }, true, std::nullopt,
                 { 100, 750, 200, 100 }, 1, own },
             { "the second display", { { "display", 2 } }, true, std::nullopt, { 1440, 0, 800, 600 }, 2, own },
             { "a display nobody has: the first", { { "display", 9 } }, true, std::nullopt, { 0, 0, 1440, 900 }, 1, own },
             { "a window, nothing hidden", { { "window", 900 }, { "area", { { "x", 1 }, { "y", 1 }, { "width", 50 }, { "height", 50 } } } },
                 true, 900, { 100, 200, 300, 400 }, 1, {} },
             { "a window not on screen", { { "window", 77 } }, "refused: no window 77 on screen: zelk.record.windows() lists them",
                 std::nullopt, {}, 0, {} },
         }) {
        capture().requests.clear();
        auto reply = start(c.options);
        if (!capture().streams.empty())
            capture().streams.back()->begin();
        env.loop.runUntilIdle();
        EXPECT_EQ(outcome(*reply), c.answer) << c.what;
        if (c.answer != true) {
            EXPECT_TRUE(capture().requests.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(capture().requests.size(), 1u) << c.what;
        const auto& settings = capture().requests.front();
        EXPECT_EQ(settings.window, c.window) << c.what;
        EXPECT_EQ(settings.area, c.area) << c.what;
        EXPECT_EQ(settings.scale, c.scale) << c.what;
        EXPECT_EQ(settings.hiddenWindows, c.hidden) << c.what;
        EXPECT_EQ(settings.file.parent_path(), controller->folder() / ".support" / "recordings") << c.what;
        EXPECT_EQ(settings.file.extension(), ".mp4") << c.what;
        // Ends the capture, so that the next case may start.
        screen::Recorders::shared().remove("rec");
    }
}

// A Wayland session lists no windows on screen: the app's own are hidden all the same.
TEST_F(RecordFamilyTest, OwnWindowsAreHiddenWhenTheDesktopListsNoWindows)
{
    env.platform.others.windows.clear();
    auto reply = start({ { "area", { { "x", 0 }, { "y", 0 }, { "width", 400 }, { "height", 300 } } } });
    ASSERT_EQ(capture().requests.size(), 1u);
    EXPECT_FALSE(controller->ownWindowNumbers().empty());
    EXPECT_EQ(capture().requests.front().hiddenWindows, controller->ownWindowNumbers());
    screen::Recorders::shared().remove("rec");
}

TEST_F(RecordFamilyTest, ARecordingsFolderThatIsALinkIsRefused)
{
    auto elsewhere = env.home.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(controller->folder() / ".support");
    std::filesystem::create_directory_symlink(elsewhere, controller->folder() / ".support" / "recordings");
    EXPECT_EQ(outcome(*start()), "refused: couldn't record: the app's .support folder is not a folder of its own");
    EXPECT_TRUE(capture().requests.empty());
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(RecordFamilyTest, ASecondStartIsRefusedFromTheMomentTheFirstBegins)
{
    auto first = start();
    ASSERT_EQ(capture().streams.size(), 1u);
    // Still setting up: the first capture must not be orphaned.
    EXPECT_EQ(outcome(*start()), "refused: already recording: stop() first");
    capture().streams.front()->begin();
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*first), true);
    EXPECT_EQ(outcome(*start()), "refused: already recording: stop() first");
    EXPECT_EQ(capture().streams.size(), 1u);
    EXPECT_EQ(capture().requests.size(), 1u);

    // A failed capture frees the app for the next start, and says why.
    screen::Recorders::shared().remove("rec");
    auto failing = start();
    capture().streams.back()->begin(std::string("the window went away"));
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*failing), "refused: screen recording: the window went away");
    EXPECT_TRUE(capture().streams.empty());
    auto again = start();
    capture().streams.back()->begin();
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*again), true);
}

TEST_F(RecordFamilyTest, ADesktopThatRefusesToShareTheScreenGetsThePermissionsRefusal)
{
    auto refused = start();
    capture().streams.back()->refuse("the desktop shares no screen: the person cancelled");
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*refused), "refused: " + bridge::permissionDeniedText(core::env(), "screen"));
    EXPECT_TRUE(capture().streams.empty());
    // Nothing is kept of it: the next start asks again.
    auto again = start();
    capture().streams.back()->begin();
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*again), true);
}

TEST_F(RecordFamilyTest, TrialRunRecordersAreApart)
{
    start();
    env.defaults.set("ZelkAITrialRun", true);
    // The trial run has settings of its own.
    host::ExperienceSettings("rec").setAppSetting("screen", "on");
    auto trial = start();
    EXPECT_EQ(capture().streams.size(), 2u);
    EXPECT_NE(screen::Recorders::shared().find("rec.trial"), nullptr);
    env.defaults.set("ZelkAITrialRun", false);
}

// The pointer's path and clicks, in pixels of the video from its top left.
TEST_F(RecordFamilyTest, TrackAndClicksInVideoPixels)
{
    env.platform.screenList = { { { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 }, 2 } };
    // Global y 50 to 150: frame y 850 down to 750.
    start({ { "area", { { "x", 100 }, { "y", 50 }, { "width", 200 }, { "height", 100 } } } });
    auto& app = env.platform.app;
    app.pointer = { 100, 850 };
    capture().streams.back()->begin();
    env.loop.runUntilIdle();
    auto& recorder = *this->recorder();
    env.loop.advanceBy(34ms);
    app.pointer = { 101, 849 };
    env.platform.keyboard.pressMouseElsewhere(platform::fake::FakeEventMonitors::Button::Right);
    env.loop.advanceBy(34ms);
    // More than a point outside: neither sampled nor clicked.
    app.pointer = { 98, 849 };
    env.platform.keyboard.pressMouseElsewhere(platform::fake::FakeEventMonitors::Button::Left);
    env.loop.advanceBy(34ms);
    // Within a point of the right and bottom edges still counts.
    app.pointer = { 300, 750 };
    env.loop.advanceBy(100ms);
    env.platform.keyboard.pressMouse(platform::fake::FakeEventMonitors::Button::Left, controller->ownWindowNumbers().front());

    std::vector<std::pair<double, double>> points;
    for (const auto& sample : recorder.track())
        points.push_back({ sample.x, sample.y });
    EXPECT_EQ(points, (std::vector<std::pair<double, double>> { { 0, 0 }, { 2, 2 }, { 400, 200 }, { 400, 200 }, { 400, 200 } }));
    ASSERT_EQ(recorder.clicks().size(), 2u);
    EXPECT_EQ(recorder.clicks()[0], (screen::Click { recorder.clicks()[0].t, 2, 2, "right" }));
    EXPECT_EQ(recorder.clicks()[1].button, "left");
    EXPECT_EQ(recorder.clicks()[1].x, 400);
    EXPECT_NEAR(recorder.clicks()[0].t, 0.034, 1e-9);
}

TEST_F(RecordFamilyTest, WindowsLeaveOutTheAppsOwnAndNarrowOnes)
{
    auto own = controller->ownWindowNumbers();
    env.platform.others.windows = {
        { 11, "Editor", "notes.txt", { 100, 500, 300, 200 }, true },
        { own.front(), "ZelkAI", "rec", { 0, 0, 500, 500 }, true },
        { 12, "", "", { 0, 0, 40, 300 }, true },
        { 13, "", "", { 0, 0, 41, 300 }, true },
        { 14, "Panel", "dock", { 0, 0, 1440, 30 }, false },
    };
    EXPECT_EQ(call({ { "action", "record" }, { "op", "windows" } }),
        json::parse(R"([{"id":11,"app":"Editor","title":"notes.txt","x":100.0,"y":200.0,"width":300.0,"height":200.0},
                        {"id":13,"app":"","title":"","x":0.0,"y":600.0,"width":41.0,"height":300.0}])"));
}

TEST_F(RecordFamilyTest, PickAnswersTheChoiceOrNull)
{
    env.platform.others.windows = {
        { 11, "Editor", "notes.txt", { 100, 500, 300, 200 }, true },
        { 12, "Editor", "same size", { 500, 500, 300, 200 }, true },
        { controller->ownWindowNumbers().front(), "ZelkAI", "rec", { 0, 0, 500, 500 }, true },
    };
    const json pick = { { "action", "record" }, { "op", "pick" } };
    struct Case {
        const char* what;
        std::optional<size_t> choice;
        json expected;
    };
    for (const auto& c : std::vector<Case> {
             { "the second of two windows of one size", 1, { { "kind", "window" }, { "id", 12 }, { "title", "same size" }, { "app", "Editor" } } },
             { "a display", 2, { { "kind", "display" }, { "id", 1 }, { "title", "Display 1" } } },
             { "cancelled", std::nullopt, nullptr },
         }) {
        auto reply = post(pick);
        env.loop.runUntilIdle();
        ASSERT_TRUE(capture().isPicking()) << c.what;
        EXPECT_EQ(capture().pickerShown.back().size(), 3u) << c.what << ": the app's own window is not offered";
        if (c.choice)
            capture().choose(*c.choice);
        else
            capture().cancel();
        env.loop.runUntilIdle();
        EXPECT_EQ(outcome(*reply), c.expected) << c.what;
    }

    // A second pick answers the first with null and waits itself.
    auto first = post(pick);
    auto second = post(pick);
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*first), nullptr);
    EXPECT_EQ(outcome(*second), "waiting");
    capture().choose(0);
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*second)["id"], 11);
}

} // namespace
