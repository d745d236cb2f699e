#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "bridge/ZelkAIFoundations.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "support/PageEvents.h"
#include "support/ScopedZone.h"
#include "system/FrontWatch.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;
using platform::RunningApplication;
using sys::FrontWatch;
using namespace std::chrono_literals;

// Two apps, one on and one switched off, a desktop with two programs and a
// person whose idle time the test sets. The watcher reads its threshold from
// BRENTHAW_IDLE_SECONDS when it is made, so each test says what it holds.
struct FrontWatchTest : testing::Test {
    FrontWatchTest()
    {
        if (const char* before = std::getenv("BRENTHAW_IDLE_SECONDS"))
            m_before = before;
        ::unsetenv("BRENTHAW_IDLE_SECONDS");
        bridge::installBridge();
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "listener", "resting" });
        for (auto id : { "listener", "resting" }) {
            test::writeFile(env.home.path() / "apps" / id / "index.html", "<p>app</p>");
            host::AppControllers::shared().addController(id,
                std::make_unique<Controller>(env.home.path() / "apps" / id, Controller::Style::Window, kind, id));
            // Loaded, so that its page hears what it is told.
            host::AppControllers::shared().cachedController(id)->clearWebCache();
        }
        host::ExperienceSettings("resting").setAppSetting("on", "off");
        env.platform.app.otherFrontmost = editor;
        env.loop.runUntilIdle();
    }
    ~FrontWatchTest() override
    {
        if (m_before)
            ::setenv("BRENTHAW_IDLE_SECONDS", m_before->c_str(), 1);
        else
            ::unsetenv("BRENTHAW_IDLE_SECONDS");
    }

    static FrontWatch& watch() { return FrontWatch::shared(); }
    std::vector<json> heard(const char* id = "listener")
    {
        auto* controller = host::AppControllers::shared().cachedController(id);
        auto events = test::pageEventDetails(test::fake(controller->webView()).evaluatedScripts, "frontApp");
        for (auto& event : events) {
            EXPECT_TRUE(event.contains("at")) << event;
            event.erase("at");
        }
        return events;
    }
    static json front(const char* app, const char* bundleId) { return { { "app", app }, { "bundleId", bundleId }, { "away", nullptr } }; }
    static json away(const char* why) { return { { "app", nullptr }, { "bundleId", nullptr }, { "away", why } }; }
    void activate(const RunningApplication& app)
    {
        env.platform.app.otherFrontmost = app;
        env.platform.activeWindow.change();
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    RunningApplication editor { 31, false, "org.example.Editor", "Editor" };
    RunningApplication terminal { 32, false, std::nullopt, "xterm" };

private:
    std::optional<std::string> m_before;
};

TEST_F(FrontWatchTest, TheThresholdIsTheWholeTextAsANumberElseFiveMinutes)
{
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        { "90", 90 }, { "1.5", 1.5 }, { "1e2", 100 }, { "0", 0 }, { "-4", -4 }, { "", 300 }, { " 20", 300 }, { "20s", 300 },
        { "nan", 300 }, { "inf", 300 }, { "-infinity", 300 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrontWatch::idleSecondsFrom(c.text), c.expected) << '"' << c.text << '"';
}

TEST_F(FrontWatchTest, TheCheckComesEveryQuarterOfTheThresholdBetweenOneAndThirtySecondsAndEveryTwoWhileIdle)
{
    struct Case {
        double idleAfter;
        double normal, idle;
    } cases[] = { { 300, 30, 2 }, { 20, 5, 2 }, { 2, 1, 1 }, { 6, 1.5, 1.5 }, { 0, 1, 1 }, { -10, 1, 1 }, { 1000, 30, 2 } };
    for (const auto& c : cases) {
        EXPECT_EQ(FrontWatch::checkInterval(c.idleAfter, false).count(), c.normal) << c.idleAfter;
        EXPECT_EQ(FrontWatch::checkInterval(c.idleAfter, true).count(), c.idle) << c.idleAfter;
    }
}

TEST_F(FrontWatchTest, EachChangeOfTheFrontProgramIsToldAtOnceToTheAppsThatAreOn)
{
    watch().startFrontWatch();
    watch().startFrontWatch();
    EXPECT_EQ(env.platform.activeWindow.observerCount(), 1u) << "started once";
    EXPECT_EQ(watch().timerInterval(), 30s);
    EXPECT_TRUE(heard().empty()) << "nothing at the start";

    activate(terminal);
    EXPECT_EQ(heard(), (std::vector<json> { { { "app", "xterm" }, { "bundleId", nullptr }, { "away", nullptr } } }));
    activate(editor);
    activate(terminal);
    EXPECT_EQ(heard().size(), 3u) << "one event per activation";
    EXPECT_EQ(heard().back(), (json { { "app", "xterm" }, { "bundleId", nullptr }, { "away", nullptr } }));

    // Checks with nothing changed tell nothing, whatever the time.
    env.platform.activeWindow.change();
    env.loop.advanceBy(90s);
    EXPECT_EQ(heard().size(), 3u);

    env.platform.app.otherFrontmost.reset();
    env.platform.activeWindow.change();
    EXPECT_EQ(heard().back(), (json { { "app", nullptr }, { "bundleId", nullptr }, { "away", nullptr } })) << "no front program";
    EXPECT_TRUE(heard("resting").empty()) << "an app that is off hears nothing";
}

TEST_F(FrontWatchTest, TheEventsTimeIsTheLocalTimeWithItsOffset)
{
    test::ScopedZone zone("CET-1");
    env.loop.setWallClockStart(std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 12 / 15) + 8h));
    watch().startFrontWatch();
    env.loop.advanceBy(2s);
    activate(terminal);
    auto* controller = host::AppControllers::shared().cachedController("listener");
    auto events = test::pageEventDetails(test::fake(controller->webView()).evaluatedScripts, "frontApp");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["at"], "2026-12-15T09:00:02+01:00");
}

TEST_F(FrontWatchTest, IdlenessIsSeenAtTheNextCheckAndTheReturnWithinTwoSeconds)
{
    watch().startFrontWatch();
    env.loop.advanceBy(10s);
    env.platform.session.idleSeconds = 300;
    env.loop.advanceBy(20s - 1ms);
    EXPECT_TRUE(heard().empty());
    env.loop.advanceBy(1ms);
    EXPECT_EQ(heard(), (std::vector<json> { away("idle") }));
    EXPECT_EQ(watch().timerInterval(), 2s);
    EXPECT_EQ(watch().frontAppRecord().toJSON(), away("idle"));

    env.loop.advanceBy(10s);
    EXPECT_EQ(heard().size(), 1u) << "still idle";
    env.platform.session.idleSeconds = 0.5;
    env.loop.advanceBy(2s);
    EXPECT_EQ(heard().back(), front("Editor", "org.example.Editor"));
    EXPECT_EQ(watch().timerInterval(), 30s);
}

TEST_F(FrontWatchTest, ATimerAtTheSameIntervalKeepsItsRhythm)
{
    watch().startFrontWatch();
    env.loop.advanceBy(20s);
    activate(terminal);
    env.platform.session.idleSeconds = 400;
    env.loop.advanceBy(10s);
    EXPECT_EQ(heard().back(), away("idle")) << "the check due 30 s after the start, not 30 s after the change";
}

TEST_F(FrontWatchTest, SleepWinsOverTheLockWhichWinsOverIdleness)
{
    watch().startFrontWatch();
    env.platform.session.idleSeconds = 1000;
    env.platform.session.lock();
    EXPECT_EQ(heard(), (std::vector<json> { away("locked") }));
    env.platform.session.sleep();
    EXPECT_EQ(heard().back(), away("asleep"));
    env.platform.session.wake();
    EXPECT_EQ(heard().back(), away("locked"));
    env.platform.session.unlock();
    EXPECT_EQ(heard().back(), away("idle"));
    env.platform.session.idleSeconds = 0;
    env.loop.advanceBy(2s);
    EXPECT_EQ(heard().back(), front("Editor", "org.example.Editor"));
    EXPECT_EQ(heard().size(), 5u);
    EXPECT_TRUE(heard("resting").empty());
}

TEST_F(FrontWatchTest, AShortThresholdFromTheEnvironment)
{
    ::setenv("BRENTHAW_IDLE_SECONDS", "2", 1);
    EXPECT_EQ(watch().idleAfter(), 2);
    watch().startFrontWatch();
    EXPECT_EQ(watch().timerInterval(), 1s);
    env.platform.session.idleSeconds = 2;
    env.loop.advanceBy(1s);
    EXPECT_EQ(heard(), (std::vector<json> { away("idle") }));
    EXPECT_EQ(watch().timerInterval(), 1s);
}

TEST_F(FrontWatchTest, WithoutAnIdleReadingThePersonIsNeverIdle)
{
    env.platform.session.idleSeconds.reset();
    watch().startFrontWatch();
    env.loop.advanceBy(10min);
    EXPECT_TRUE(heard().empty());
}

TEST_F(FrontWatchTest, ThisProgramInFrontIsNamedByItsDisplayNameAndBundleId)
{
    watch().startFrontWatch();
    env.platform.app.otherFrontmost = RunningApplication { 1, true };
    env.platform.activeWindow.change();
    EXPECT_EQ(heard(), (std::vector<json> { front("ZelkAI", "app.zelkai.ZelkAI") }));
}

TEST_F(FrontWatchTest, TheFoundationsStartStartsTheWatcher)
{
    sys::installFrontWatch();
    EXPECT_FALSE(watch().isStarted());
    bridge::ZelkAIFoundations::shared().startFoundations();
    EXPECT_TRUE(watch().isStarted());
    activate(terminal);
    EXPECT_EQ(heard().size(), 1u);
}

} // namespace
