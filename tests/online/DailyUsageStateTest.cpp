#include "online/DailyUsageState.h"

#include "core/IsoDate.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/FixedRemoteFlags.h"
#include "online/OrvaneUsage.h"
#include "online/RemoteFlags.h"
#include "online/UsageDayCounters.h"
#include "registry/GitTestSupport.h"
#include "support/BackendStub.h"
#include "support/ScopedZone.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using std::chrono::system_clock;

constexpr const char* kIngest = "/functions/v1/ingest";

std::string information(const std::string& host)
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["BackendPublishableKey"] = "sb_publishable_test";
    return info.dump();
}

system_clock::time_point utc(std::chrono::year_month_day day, std::chrono::hours hours, std::chrono::minutes minutes = 0min)
{
    return std::chrono::sys_days(day) + hours + minutes;
}

// 20:00 on 10 December at five hours behind UTC: already the 11th in UTC.
const auto kNow = utc(std::chrono::year(2026) / 12 / 11, 1h);

struct DailyUsageStateTest : testing::Test {
    test::ScopedZone zone { "EST5" };
    test::BackendStub backend;
    test::TestEnvironment t { information(backend.host()) };
    online::DailyUsageState& daily = online::DailyUsageState::shared();

    DailyUsageStateTest()
    {
        test::isolateGit(t.home);
        t.loop.setWallClockStart(kNow);
    }

    host::HTMLExperienceWindowController& made(const std::string& appId)
    {
        auto& controller = *host::AppControllers::shared().appController(appId);
        std::filesystem::create_directories(controller.folder());
        return controller;
    }
    void createApps(const std::vector<std::string>& ids)
    {
        t.defaults.set("ZelkAICreatedApps", ids);
        for (const auto& id : ids)
            made(id);
    }
    std::vector<json> dayPosts()
    {
        std::vector<json> days;
        for (const auto& request : backend.requests())
            if (auto body = json::parse(request.body); request.path == kIngest && body.contains("day"))
                days.push_back(body["day"]);
        return days;
    }
    // Runs the loop until `count` day records were posted and their replies
    // handled (the queue's in-flight mark goes with the post).
    void waitForDayPosts(size_t count)
    {
        ASSERT_TRUE(t.loop.runUntil(
            [&] { return dayPosts().size() >= count && !daily.isBuilding() && !online::OrvaneUsage::shared().queue().isInFlight(); }, 60s));
        EXPECT_EQ(dayPosts().size(), count);
    }
};

TEST_F(DailyUsageStateTest, TheRecordIsDueOnANewUTCDayAndSixHoursAfterAnAcceptedPost)
{
    EXPECT_EQ(online::usageDayString(), "2026-12-11");
    const auto yesterday = std::chrono::year(2026) / 12 / 10;
    const auto today = std::chrono::year(2026) / 12 / 11;
    struct Case {
        const char* what;
        std::optional<std::string> lastDay;
        std::optional<std::string> lastAt;
        bool due;
    };
    const Case cases[] = {
        { "never sent", std::nullopt, std::nullopt, true },
        { "accepted today, five hours ago", "2026-12-11", core::formatISO8601(kNow - 5h), false },
        { "accepted today, seven hours ago", "2026-12-11", core::formatISO8601(kNow - 7h), true },
        { "accepted today, no time kept", "2026-12-11", std::nullopt, true },
        { "accepted today, time unreadable", "2026-12-11", "today at noon", true },
        { "accepted yesterday, two minutes before midnight", "2026-12-10", core::formatISO8601(utc(yesterday, 23h, 58min)), true },
        { "accepted yesterday, hours ago", "2026-12-10", core::formatISO8601(utc(yesterday, 12h)), true },
        // A post made today that was not accepted waits 15 minutes.
        { "refused today, 5 minutes ago", "2026-12-10", core::formatISO8601(utc(today, 0h, 55min)), false },
        { "refused today, 15 minutes ago", "2026-12-10", core::formatISO8601(utc(today, 0h, 45min)), true },
        { "never accepted, 14 minutes ago", std::nullopt, core::formatISO8601(kNow - 14min), false },
        { "never accepted, 16 minutes ago", std::nullopt, core::formatISO8601(kNow - 16min), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::pair<const char*, std::optional<std::string>> stored[] = { { "UsageLastDay", c.lastDay }, { "UsageLastDayAt", c.lastAt } };
        for (const auto& [key, value] : stored) {
            if (value)
                t.defaults.set(key, *value);
            else
                t.defaults.remove(key);
        }
        EXPECT_EQ(daily.isDailyStateDue(), c.due);
    }
}

TEST_F(DailyUsageStateTest, NothingIsBuiltWhileRecordsMayNotGoOut)
{
    createApps({ "notes" });
    struct Case {
        const char* what;
        std::function<void(test::TestEnvironment&)> setUp;
        bool backend = true;
    };
    const Case cases[] = {
        { "remote switch off", [](test::TestEnvironment&) {
             online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(json { { "usage", false } }));
         } },
        { "no consent", [](test::TestEnvironment& env) { env.defaults.set("UsageSharing", false); } },
        { "no backend", [](test::TestEnvironment&) { }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestEnvironment env { c.backend ? information(backend.host()) : test::TestEnvironment::defaultInformationJSON() };
        env.loop.setWallClockStart(kNow);
        c.setUp(env);
        auto& state = online::DailyUsageState::shared();
        // Checked at every tick of an hour: nothing is built, nothing noted.
        for (int minute = 0; minute < 60; ++minute) {
            EXPECT_FALSE(state.checkDailyUsageState());
            env.loop.advanceBy(60s);
        }
        EXPECT_EQ(state.recordsBuilt(), 0);
        EXPECT_FALSE(env.defaults.has("UsageLastDayAt"));
    }
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(DailyUsageStateTest, ARefusedRecordIsBuiltAgainAfter15MinutesAndAnAcceptedOneAfterSixHours)
{
    createApps({ "notes" });
    backend.reply(kIngest, { 500, "{}" });
    EXPECT_TRUE(daily.checkDailyUsageState());
    EXPECT_EQ(t.defaults.string("UsageLastDayAt"), "2026-12-11T01:00:00Z");
    // A check while the record is built starts no other.
    EXPECT_FALSE(daily.checkDailyUsageState());
    ASSERT_NO_FATAL_FAILURE(waitForDayPosts(1));
    EXPECT_FALSE(t.defaults.has("UsageLastDay"));

    // Each minute's check after the refusal builds nothing until 15 minutes have passed.
    for (int minute = 1; minute < 15; ++minute) {
        t.loop.advanceBy(60s);
        EXPECT_FALSE(daily.checkDailyUsageState()) << minute;
    }
    EXPECT_EQ(daily.recordsBuilt(), 1);
    backend.reply(kIngest, { 200, "{}" });
    t.loop.advanceBy(60s);
    EXPECT_TRUE(daily.checkDailyUsageState());
    ASSERT_NO_FATAL_FAILURE(waitForDayPosts(2));
    EXPECT_EQ(daily.recordsBuilt(), 2);
    EXPECT_EQ(t.defaults.string("UsageLastDay"), "2026-12-11");
    EXPECT_EQ(t.defaults.string("UsageLastDayAt"), "2026-12-11T01:15:00Z");

    // Accepted: the next one six hours later.
    t.loop.advanceBy(6h);
    EXPECT_FALSE(daily.checkDailyUsageState());
    t.loop.advanceBy(1s);
    EXPECT_TRUE(daily.checkDailyUsageState());
    ASSERT_NO_FATAL_FAILURE(waitForDayPosts(3));
}

TEST_F(DailyUsageStateTest, TheFirstDeliveryAfterTheStartCarriesTheDayRecordOfEveryApp)
{
    createApps({ "notes", "anything-2" });
    host::ExperienceSettings("anything-2").setAppSetting("on", std::string("off"));
    test::writeFile(made("anything-2").folder() / "app.json", R"({"summary": "Counts the days"})");
    backend.reply(kIngest, { 200, "{}" });
    auto& usage = online::OrvaneUsage::shared();
    usage.startUsage();
    t.loop.advanceBy(20s);
    ASSERT_NO_FATAL_FAILURE(waitForDayPosts(1));

    auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    auto body = json::parse(requests[0].body);
    ASSERT_EQ(body["events"].size(), 1u);
    EXPECT_EQ(body["events"][0]["name"], "app_installed");
    auto day = body["day"];
    EXPECT_EQ(day["day"], "2026-12-11");
    EXPECT_EQ(day["install_id"], *t.defaults.string("UsageInstallID"));
    EXPECT_EQ(day["device_id"], body["events"][0]["device_id"]);
    EXPECT_EQ(day["app_version"], "0.1.0");
    EXPECT_EQ(day["build_channel"], "release");
    EXPECT_EQ(day["is_test"], false);
    auto states = day["states"];
    EXPECT_EQ(states["apps"], 2);
    EXPECT_EQ(states["apps_on"], 1);
    EXPECT_EQ(states["origins"], json({ { "blank", 1 }, { "kind:notes", 1 } }));
    EXPECT_EQ(states["appearance"], "light");
    EXPECT_EQ(states["build_engine"], "subscription");
    EXPECT_TRUE(states["claude_code"] == "installed" || states["claude_code"] == "absent") << states;
    EXPECT_EQ(states["mac_permissions"].size(), 6u);
    ASSERT_EQ(day["apps"].size(), 2u);
    EXPECT_EQ(day["apps"][0]["app_key"], *host::ExperienceSettings("notes").appSetting("usageKey"));
    EXPECT_EQ(day["apps"][1]["app_key"], *host::ExperienceSettings("anything-2").appSetting("usageKey"));
    EXPECT_EQ(day["apps"][1]["on"], false);
    EXPECT_EQ(day["apps"][1]["summary"], "Counts the days");
    EXPECT_EQ(t.defaults.string("UsageLastDay"), "2026-12-11");

    // The next tick's delivery has nothing to carry: the day was accepted.
    t.loop.advanceBy(40s);
    EXPECT_FALSE(daily.isBuilding());
    EXPECT_FALSE(usage.queue().isInFlight());
    EXPECT_EQ(backend.requests().size(), 1u);
    EXPECT_EQ(daily.recordsBuilt(), 1);
}

TEST_F(DailyUsageStateTest, TheRecordBuiltOnTheWorkerIsTheOneBuiltOnTheMainThread)
{
    createApps({ "notes", "anything-2", "anything-3" });
    auto& app = made("anything-2");
    test::writeFile(app.folder() / "index.html", "<script>zelk.notify('a')</script>");
    test::personGit(app.folder(), { "init", "-q" });
    for (const char* message : { "one", "two" }) {
        test::writeFile(app.folder() / "app.json", json({ { "summary", message } }).dump());
        test::personGit(app.folder(), { "add", "-A" });
        test::personGit(app.folder(), { "commit", "-q", "-m", message }, { { "GIT_COMMITTER_DATE", "@1765000000 +0000" } });
    }
    online::UsageDayCounters::shared().countAppValue(app, true);

    std::optional<json> fromWorker;
    daily.buildDailyUsageRecord([&](json record) { fromWorker = std::move(record); });
    ASSERT_TRUE(t.loop.runUntil([&] { return fromWorker.has_value(); }, 60s));
    auto here = daily.dailyUsageRecord();
    EXPECT_EQ(*fromWorker, here);
    EXPECT_EQ(here["states"]["origins"], json({ { "blank", 1 }, { "chat_built", 1 }, { "kind:notes", 1 } }));
    EXPECT_EQ(here["apps"][1]["versions"], 2);
    EXPECT_EQ(here["apps"][1]["value_person"], 1);
    EXPECT_EQ(daily.recordsBuilt(), 2);
}

} // namespace
