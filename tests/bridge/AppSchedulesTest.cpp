#include "host/HostTestSupport.h"

#include "bridge/AppSchedules.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/ScheduleDate.h"
#include "bridge/ZelkAIFoundations.h"
#include "core/IsoDate.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using test::fake;

// 2026-10-23T06:00:00Z
constexpr double kStart = 1792735200;

// Dates are read in this zone (two hours ahead of UTC in late October 2026).
struct ScopedTimeZone {
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (previous)
            setenv("TZ", previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> previous;
};

// Two apps that are on, "sample" (loaded) and "other" (never loaded), in the
// list the tick walks; the clock starts at kStart.
struct AppSchedulesTest : testing::Test {
    AppSchedulesTest()
    {
        env.loop.setWallClockStart(std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<long long>(kStart))));
        for (auto page : { "index.html" })
            test::writeFile(folder("sample") / page, "<p>app</p>");
        bridge::installBridge();
        bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
        bridge::installAppSchedules();
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "sample", "other" });
        auto& controllers = host::AppControllers::shared();
        for (auto id : { "sample", "other" })
            controllers.addController(id, std::make_unique<Controller>(folder(id), Controller::Style::Window, kind, id));
        sample = controllers.cachedController("sample");
        other = controllers.cachedController("other");
        sample->clearWebCache();
        env.loop.runUntilIdle();
    }

    std::filesystem::path folder(const std::string& id) const { return env.home.path() / "apps" / id; }

    std::string answer(nlohmann::json body)
    {
        return fake(sample->webView()).postMessage("zelk", test::pageMessage(std::move(body), sample->webView().pageKey()))->value;
    }
    double now() const { return std::chrono::duration<double>(env.loop.wallNow().time_since_epoch()).count(); }
    nlohmann::json stored(const std::string& id = "sample") { return bridge::AppSchedules::readSchedules(id); }
    void store(nlohmann::json schedules, const std::string& id = "sample")
    {
        env.defaults.set(bridge::AppSchedules::schedulesKey(id), std::move(schedules));
    }
    // The events of that name the view was sent, with their details.
    static std::vector<std::string> heard(host::ZelkWebView& view, const std::string& name = "")
    {
        std::vector<std::string> events;
        for (const auto& script : fake(view).evaluatedScripts) {
            auto start = script.find("\"zelk:");
            if (start == std::string::npos)
                continue;
            auto end = script.find('"', start + 1);
            auto event = script.substr(start + 6, end - start - 6);
            if (!name.empty() && event != name)
                continue;
            auto detail = script.find("detail: ");
            events.push_back(event + " " + script.substr(detail + 8, script.size() - detail - 8 - 3));
        }
        return events;
    }
    static void forget(host::ZelkWebView& view) { fake(view).evaluatedScripts.clear(); }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    Controller* sample = nullptr;
    Controller* other = nullptr;
};

TEST_F(AppSchedulesTest, EveryNeedsAtLeastOneMinuteAndFirstFiresAtTheFirstTickAMinuteLater)
{
    struct Case {
        nlohmann::json body;
        std::string answer;
    };
    for (const auto& c : std::vector<Case> {
             { { { "action", "every" }, { "name", "tea" }, { "minutes", 0.5 } }, "every(name, minutes): minutes ≥ 1" },
             { { { "action", "every" }, { "name", "tea" }, { "minutes", "5" } }, "every(name, minutes): minutes ≥ 1" },
             { { { "action", "every" }, { "name", "tea" } }, "every(name, minutes): minutes ≥ 1" },
             { { { "action", "every" }, { "name", "" }, { "minutes", 5 } }, "every needs a name" },
         })
        EXPECT_EQ(answer(c.body), c.answer) << c.body;
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(bridge::ZelkAIFoundations::shared().isStarted());

    EXPECT_EQ(answer({ { "action", "every" }, { "name", "tea" }, { "minutes", 1 } }), "true");
    EXPECT_EQ(stored(), (nlohmann::json { { "tea", { { "every", 1.0 }, { "next", kStart + 60 } } } }));
    EXPECT_TRUE(bridge::ZelkAIFoundations::shared().isStarted());
    env.loop.advanceBy(59s);
    EXPECT_TRUE(heard(sample->webView(), "tick").empty());
    env.loop.advanceBy(16s);
    EXPECT_EQ(heard(sample->webView(), "tick"), (std::vector<std::string> { R"(tick [{"name":"tea"}][0])" }));
    EXPECT_EQ(stored()["tea"]["next"], kStart + 120);
}

TEST_F(AppSchedulesTest, TheSameRepeatingScheduleAgainKeepsItsDueTimeAndOtherMinutesRestartIt)
{
    EXPECT_EQ(answer({ { "action", "every" }, { "name", "tea" }, { "minutes", 5 } }), "true");
    env.loop.advanceBy(100s);
    EXPECT_EQ(answer({ { "action", "every" }, { "name", "tea" }, { "minutes", 5 } }), "true");
    EXPECT_EQ(stored()["tea"]["next"], kStart + 300);
    EXPECT_EQ(answer({ { "action", "every" }, { "name", "tea" }, { "minutes", 1.5 } }), "true");
    EXPECT_EQ(stored()["tea"], (nlohmann::json { { "every", 1.5 }, { "next", kStart + 100 + 90 } }));
    // A one-shot of the same name replaces it, and back.
    EXPECT_EQ(answer({ { "action", "at" }, { "name", "tea" }, { "date", "2026-10-23T09:00:00Z" } }), "true");
    EXPECT_EQ(stored()["tea"], (nlohmann::json { { "next", kStart + 3 * 3600 } }));
}

TEST_F(AppSchedulesTest, ScheduleDatesAreReadStrictlyWithTheirZoneOrInLocalTime)
{
    ScopedTimeZone berlin("Europe/Berlin");
    struct Case {
        const char* text;
        std::optional<std::string> utc;
    };
    for (const auto& c : std::vector<Case> {
             { "2026-10-23T09:00:00Z", "2026-10-23T09:00:00Z" },
             { "2026-10-23T09:00:00+02:00", "2026-10-23T07:00:00Z" },
             { "2026-10-23T09:00:00-01:30", "2026-10-23T10:30:00Z" },
             // A page's Date as text: milliseconds and Z.
             { "2026-10-23T07:00:00.000Z", "2026-10-23T07:00:00Z" },
             { "2026-10-23T09:00:00", "2026-10-23T07:00:00Z" },
             { "2026-10-23T09:00", "2026-10-23T07:00:00Z" },
             { "2026-10-23", "2026-10-22T22:00:00Z" },
             { "2026-01-15T09:00:00", "2026-01-15T08:00:00Z" },
             { "23/10/2026", std::nullopt },
             { "2026-10-23 09:00:00", std::nullopt },
             { "2026-10-23T9:00:00", std::nullopt },
             { " 2026-10-23", std::nullopt },
             { "2026-10-23T09:00:00z", std::nullopt },
             { "2026-10-23T09:00Z", std::nullopt },
             { "2026-10-23T09:00:00.Z", std::nullopt },
             { "2026-10-23T09:00:00+0200", std::nullopt },
             { "2026-10-23T24:00:00", std::nullopt },
             { "2026-02-30", std::nullopt },
             { "+026-10-23", std::nullopt },
             { "2026-10-23T09:00:00Zjunk", std::nullopt },
             { "", std::nullopt },
         }) {
        auto date = bridge::parseScheduleDate(c.text);
        EXPECT_EQ(date ? std::optional<std::string>(core::formatISO8601(*date)) : std::nullopt, c.utc) << c.text;
    }
    EXPECT_EQ(answer({ { "action", "at" }, { "name", "x" }, { "date", "23/10/2026" } }),
        "at(name, date): an ISO date like 2026-10-23T09:00:00");
    EXPECT_EQ(answer({ { "action", "at" }, { "name", "x" }, { "date", 1792735200 } }),
        "at(name, date): an ISO date like 2026-10-23T09:00:00");
    EXPECT_EQ(answer({ { "action", "at" }, { "name", "x" }, { "date", "2026-10-23T09:00:00" } }), "true");
    EXPECT_EQ(stored()["x"]["next"], kStart + 3600);
}

TEST_F(AppSchedulesTest, SchedulesListsEachEntryAndCancelAlwaysAnswersTrue)
{
    store({ { "tea", { { "every", 5 }, { "next", kStart + 0.75 } } }, { "odd", { { "every", "often" } } },
        { "once", { { "next", kStart + 3600 } } } });
    auto list = nlohmann::json::parse(answer({ { "action", "schedules" }, { "name", "" } }));
    EXPECT_EQ(list, (nlohmann::json { { { "name", "odd" }, { "every", "often" } },
                        { { "name", "once" }, { "next", "2026-10-23T07:00:00Z" } },
                        { { "name", "tea" }, { "every", 5 }, { "next", "2026-10-23T06:00:00Z" } } }));
    EXPECT_EQ(answer({ { "action", "cancel" }, { "name", "never" } }), "true");
    EXPECT_EQ(answer({ { "action", "cancel" }, { "name", "tea" } }), "true");
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_FALSE(stored().contains("tea"));
    // One value of another shape makes the whole dictionary read as none.
    store({ { "tea", { { "next", kStart } } }, { "bad", 3 } });
    EXPECT_EQ(answer({ { "action", "schedules" }, { "name", "" } }), "[]");
    // A trial run keeps schedules of its own.
    env.defaults.set("ZelkAITrialRun", true);
    EXPECT_EQ(bridge::AppSchedules::schedulesKey("sample"), "ZelkAISchedules.sample.trial");
}

TEST_F(AppSchedulesTest, AnAppKeepsFiftySchedulesWithShortNames)
{
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(answer({ { "action", "every" }, { "name", "s" + std::to_string(i) }, { "minutes", 5 } }), "true") << i;
    const std::string tooMany = "an app keeps at most 50 schedules: cancel one it no longer needs first";
    EXPECT_EQ(answer({ { "action", "every" }, { "name", "one-more" }, { "minutes", 5 } }), "every: " + tooMany);
    EXPECT_EQ(answer({ { "action", "at" }, { "name", "one-more" }, { "date", "2026-10-23T09:00:00Z" } }), "at: " + tooMany);
    // One that is there may change; a cancel makes room.
    EXPECT_EQ(answer({ { "action", "every" }, { "name", "s7" }, { "minutes", 9 } }), "true");
    EXPECT_EQ(stored()["s7"]["every"], 9);
    EXPECT_EQ(answer({ { "action", "cancel" }, { "name", "s0" } }), "true");
    EXPECT_EQ(answer({ { "action", "at" }, { "name", "one-more" }, { "date", "2026-10-23T09:00:00Z" } }), "true");
    EXPECT_EQ(stored().size(), 50u);

    const std::string longName = "a schedule's name is at most 100 bytes, without control characters";
    EXPECT_EQ(answer({ { "action", "cancel" }, { "name", "s1" } }), "true");
    for (const std::string& name : { std::string(101, 'n'), std::string(100 * 1024, 'n'), std::string("a\nb"), std::string("a\0b", 3) })
        EXPECT_EQ(answer({ { "action", "every" }, { "name", name }, { "minutes", 5 } }), "every: " + longName) << name.size();
    EXPECT_EQ(answer({ { "action", "every" }, { "name", std::string(100, 'n') }, { "minutes", 5 } }), "true");
    EXPECT_EQ(stored().size(), 50u);
}

TEST_F(AppSchedulesTest, ALateScheduleFiresOnceAndJumpsPastNowAndAOneShotGoes)
{
    store({
        { "minute", { { "every", 1 }, { "next", kStart - 600 + 20 } } },
        { "past", { { "next", kStart - 3600 } } },
        { "later", { { "next", kStart + 3600 } } },
        // Never written by the program: left as it is, never fired.
        { "tiny", { { "every", 0 }, { "next", kStart - 10 } } },
        { "blank", { { "every", 5 } } },
    });
    bridge::ZelkAIFoundations::shared().startFoundations();
    env.loop.advanceBy(15s);
    EXPECT_EQ(heard(sample->webView(), "tick"),
        (std::vector<std::string> { R"(tick [{"name":"minute"}][0])", R"(tick [{"name":"past"}][0])" }));
    EXPECT_EQ(stored(), (nlohmann::json {
                            { "minute", { { "every", 1 }, { "next", kStart + 20 } } },
                            { "later", { { "next", kStart + 3600 } } },
                            { "tiny", { { "every", 0 }, { "next", kStart - 10 } } },
                            { "blank", { { "every", 5 } } },
                        }));
    forget(sample->webView());
    env.loop.advanceBy(15s);
    EXPECT_EQ(heard(sample->webView(), "tick"), (std::vector<std::string> { R"(tick [{"name":"minute"}][0])" }));
    EXPECT_EQ(stored()["minute"]["next"], kStart + 80);
}

TEST_F(AppSchedulesTest, AnAppThatIsOffHearsNothingAndCatchesUpOnceOn)
{
    store({ { "minute", { { "every", 1 }, { "next", kStart - 300 } } } });
    host::ExperienceSettings("sample").setAppSetting("on", "off");
    auto& foundations = bridge::ZelkAIFoundations::shared();
    foundations.startFoundations();
    env.platform.session.idleSeconds = 400;
    env.loop.advanceBy(15s);
    env.platform.session.sleep();
    env.platform.session.wake();
    EXPECT_TRUE(heard(sample->webView()).empty());
    EXPECT_EQ(stored()["minute"]["next"], kStart - 300);

    host::ExperienceSettings("sample").setAppSetting("on", std::nullopt);
    env.loop.advanceBy(15s);
    EXPECT_EQ(heard(sample->webView(), "tick").size(), 1u);
    EXPECT_EQ(stored()["minute"]["next"], kStart + 60);
}

TEST_F(AppSchedulesTest, SleepAndWakeReachEveryAppThatIsOnAndWakeTicksAtOnce)
{
    store({ { "once", { { "next", kStart + 5 } } } });
    auto& foundations = bridge::ZelkAIFoundations::shared();
    env.platform.session.sleep();
    EXPECT_TRUE(heard(sample->webView()).empty()) << "nothing is told before the foundations start";
    foundations.startFoundations();
    foundations.startFoundations();
    EXPECT_EQ(env.platform.session.observerCount(), 1u);
    env.loop.advanceBy(10s);
    env.platform.session.sleep();
    env.platform.session.wake();
    EXPECT_EQ(heard(sample->webView()),
        (std::vector<std::string> { "sleep [null][0]", "wake [null][0]", R"(tick [{"name":"once"}][0])" }));
    EXPECT_TRUE(stored().empty());
}

TEST_F(AppSchedulesTest, IdleAndActiveAreToldOnceEachWhenTheAbsenceCrossesFiveMinutes)
{
    // The other app's page loaded too.
    other->clearWebCache();
    env.loop.runUntilIdle();
    auto& foundations = bridge::ZelkAIFoundations::shared();
    foundations.startFoundations();
    auto& session = env.platform.session;
    struct Step {
        std::optional<double> idle;
        std::vector<std::string> heard;
    };
    for (const auto& step : std::vector<Step> {
             { 299.9, {} },
             { 300, { "idle [null][0]" } },
             { 900, {} },
             { std::nullopt, {} },
             { 12, { "active [null][0]" } },
             { 12, {} },
             { 301, { "idle [null][0]" } },
         }) {
        session.idleSeconds = step.idle;
        forget(sample->webView());
        forget(other->webView());
        env.loop.advanceBy(15s);
        EXPECT_EQ(heard(sample->webView()), step.heard) << step.idle.value_or(-1);
        EXPECT_EQ(heard(other->webView()), step.heard) << step.idle.value_or(-1);
    }
}

TEST_F(AppSchedulesTest, ATickReachesNoPageOfAHiddenNeverLoadedAppButStillFires)
{
    store({ { "tea", { { "every", 5 }, { "next", kStart } } } }, "other");
    bridge::ZelkAIFoundations::shared().startFoundations();
    env.loop.advanceBy(15s);
    EXPECT_TRUE(heard(other->webView()).empty());
    EXPECT_EQ(stored("other")["tea"]["next"], kStart + 300);
}

TEST_F(AppSchedulesTest, ASchedulingPageWithoutBackgroundScriptIsWarnedInTheLog)
{
    test::LogCapture log;
    const std::string warning = "Brenthaw: sample scheduled 'tea' without background.js: ticks reach only its open window";
    EXPECT_EQ(answer({ { "action", "every" }, { "name", "tea" }, { "minutes", 5 } }), "true");
    EXPECT_EQ(log.count(warning), 1u);
    EXPECT_EQ(answer({ { "action", "every" }, { "name", "tea" }, { "minutes", 5 } }), "true");
    EXPECT_EQ(log.count(warning), 1u) << "an unchanged schedule is not written again";
    test::writeFile(folder("sample") / "background.js", "");
    EXPECT_EQ(answer({ { "action", "at" }, { "name", "tea" }, { "date", "2026-10-23" } }), "true");
    EXPECT_EQ(log.count(warning), 1u);
}

} // namespace
