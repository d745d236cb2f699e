#include "system/ComputerState.h"

#include "platform/fake/FakePlatform.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <thread>

namespace {

using nlohmann::json;
using platform::RunningApplication;
using sys::ComputerState;
using namespace std::chrono_literals;

struct ComputerStateTest : testing::Test {
    platform::fake::FakeHostStatistics& statistics() { return env.platform.statistics; }
    static ComputerState& state() { return ComputerState::shared(); }

    // Time passes for the loop and for the counters' clock.
    void passes(core::Duration time)
    {
        statistics().clock += time;
        env.loop.advanceBy(time);
    }
    // Waits for the answer, which comes from a worker, with no time passing.
    bool arrives(const std::shared_ptr<std::optional<json>>& answer)
    {
        return env.loop.runUntil([answer] { return answer->has_value(); }, 10s);
    }
    // Asks for the first list, and waits until its processes were first read:
    // the test changes their counters only then.
    std::shared_ptr<std::optional<json>> firstList()
    {
        auto answer = std::make_shared<std::optional<json>>();
        int readings = statistics().usageReadings + static_cast<int>(env.platform.apps.running.size());
        state().runningAppsWithUsage([answer](json list) { *answer = std::move(list); });
        EXPECT_TRUE(env.loop.runUntil([&] { return statistics().usageReadings == readings; }, 10s));
        return answer;
    }
    // A later list, as soon as it comes with no time passing; none when it doesn't.
    std::optional<json> appsNow()
    {
        auto answer = std::make_shared<std::optional<json>>();
        state().runningAppsWithUsage([answer](json list) { *answer = std::move(list); });
        arrives(answer);
        return *answer;
    }

    test::TestEnvironment env;
};

TEST_F(ComputerStateTest, TheFirstStatsMeasureAQuarterSecondWithoutWaitingAndLaterOnesTheTimeSinceThePrevious)
{
    std::vector<json> answers;
    auto ask = [&] { state().stats([&answers](json stats) { answers.push_back(std::move(stats)); }); };
    statistics().ticks = { 50, 900 };
    ask();
    ask();
    env.loop.runUntilIdle();
    env.loop.advanceBy(ComputerState::kFirstLoadWait - 1ms);
    EXPECT_TRUE(answers.empty());
    statistics().ticks = { 100, 1000 };
    env.loop.advanceBy(1ms);
    ASSERT_EQ(answers.size(), 2u) << "the one asked meanwhile too";
    EXPECT_EQ(answers[0]["cpu"], 50) << "half of the quarter second busy";
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(statistics().tickReadings, 2);

    struct Step {
        const char* what;
        platform::CpuTicks ticks;
        double expected;
    } steps[] = {
        { "a third busy", { 101, 1003 }, 33.3 },
        { "two thirds busy, rounded", { 103, 1006 }, 66.7 },
        { "an eighth of a percent rounds to a tenth", { 104, 1806 }, 0.1 },
        { "equal totals", { 104, 1806 }, 0 },
        { "all busy", { 204, 1906 }, 100 },
        { "the counters were reset", { 10, 50 }, 0 },
        { "and count on from there", { 30, 90 }, 50 },
        { "busy grew more than the total", { 300, 91 }, 100 },
    };
    for (const auto& step : steps) {
        statistics().ticks = step.ticks;
        answers.clear();
        ask();
        ASSERT_EQ(answers.size(), 1u) << step.what << ": at once";
        EXPECT_EQ(answers[0]["cpu"], step.expected) << step.what;
    }
}

TEST_F(ComputerStateTest, StatsHoldTheLoadTheMemoryAndTheBattery)
{
    statistics().memoryCounts = { 6'000'000'000, 16'000'000'000 };
    std::optional<json> stats;
    state().stats([&stats](json answer) { stats = std::move(answer); });
    env.loop.advanceBy(ComputerState::kFirstLoadWait);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ((*stats)["memory"], (json { { "used", 6'000'000'000ull }, { "total", 16'000'000'000ull } }));
    EXPECT_EQ((*stats)["cpu"], 0);
    EXPECT_TRUE((*stats)["battery"].is_null()) << "no battery";

    env.platform.power.battery = platform::BatteryRecord { 64, true, true, std::nullopt, std::nullopt, std::nullopt };
    EXPECT_EQ(state().batteryRecord(), (json { { "level", 64 }, { "charging", true }, { "pluggedIn", true } }));
    env.platform.power.battery = platform::BatteryRecord { 30, false, false, 95, 401, 87 };
    EXPECT_EQ(state().batteryRecord(),
        (json { { "level", 30 }, { "charging", false }, { "pluggedIn", false }, { "minutesLeft", 95 }, { "cycles", 401 }, { "health", 87 } }));
    env.platform.power.battery = platform::BatteryRecord { 30, false, false, 0, 0, 130 };
    EXPECT_EQ(state().batteryRecord(),
        (json { { "level", 30 }, { "charging", false }, { "pluggedIn", false }, { "cycles", 0 }, { "health", 100 } }));
}

TEST_F(ComputerStateTest, TheFirstListAnswersHalfASecondLaterWithTheSharesOfThatHalfSecond)
{
    RunningApplication editor { 11, false, "org.example.Editor", "Editor" };
    RunningApplication player { 12, false, "org.example.Player", "Player" };
    RunningApplication other { 13, false, std::nullopt, std::nullopt };
    RunningApplication locked { 14, false, "root-tool", "Root Tool" };
    RunningApplication self { 15, true, std::nullopt, std::nullopt };
    env.platform.apps.running = { editor, player, other, locked, self };
    env.platform.app.otherFrontmost = player;
    statistics().processes = { { 11, { 10s, 300'000'000 } }, { 12, { 1s, 900'000'000 } }, { 13, { 0s, 300'000'000 } },
        { 15, { 2s, 100'000'000 } } };

    // Read on a worker: a large process's memory takes a while.
    std::set<std::thread::id> readers;
    statistics().whileReading = [&readers](int) { readers.insert(std::this_thread::get_id()); };
    auto answer = firstList();
    passes(ComputerState::kFirstAppsWait - 1ms);
    env.loop.runUntilIdle();
    EXPECT_FALSE(answer->has_value());
    statistics().processes[11].cpuTime += 250ms; // half of one processor
    statistics().processes[12].cpuTime += 1s; // two processors
    passes(1ms);
    ASSERT_TRUE(arrives(answer));
    EXPECT_EQ(**answer, json::parse(R"([
        {"name": "Player", "bundleId": "org.example.Player", "pid": 12, "memory": 900000000, "cpu": 200.0, "active": true},
        {"name": "Editor", "bundleId": "org.example.Editor", "pid": 11, "memory": 300000000, "cpu": 50.0, "active": false},
        {"name": "", "bundleId": "", "pid": 13, "memory": 300000000, "cpu": 0.0, "active": false},
        {"name": "ZelkAI", "bundleId": "app.zelkai.ZelkAI", "pid": 15, "memory": 100000000, "cpu": 0.0, "active": false}
    ])")) << "largest first, equal memory in the desktop's order, the unreadable left out";
    EXPECT_FALSE(readers.empty());
    EXPECT_FALSE(readers.contains(std::this_thread::get_id()));
}

TEST_F(ComputerStateTest, LaterListsAnswerAtOnceWithTheShareSinceEachProcessesOwnSample)
{
    env.platform.apps.running = { { 21, false, "a", "A" } };
    statistics().processes = { { 21, { 5s, 1000 } } };
    auto first = firstList();
    passes(ComputerState::kFirstAppsWait);
    ASSERT_TRUE(arrives(first));

    passes(2s);
    statistics().processes[21].cpuTime += 1s;
    // A program that came since, and a process id that now belongs to a younger process.
    env.platform.apps.running.push_back({ 22, false, "b", "B" });
    statistics().processes[22] = { 3s, 2000 };
    auto list = appsNow();
    ASSERT_TRUE(list.has_value()) << "at once";
    EXPECT_EQ((*list)[0]["pid"], 22);
    EXPECT_EQ((*list)[0]["cpu"], 0.0) << "first seen";
    EXPECT_EQ((*list)[1]["cpu"], 50.0);

    passes(1s);
    statistics().processes[21].cpuTime = 100ms;
    statistics().processes[22].cpuTime += 333ms;
    list = appsNow();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ((*list)[0]["cpu"], 33.3);
    EXPECT_EQ((*list)[1]["cpu"], 0.0) << "its time went back: another process";

    list = appsNow();
    EXPECT_EQ((*list)[0]["cpu"], 0.0) << "no time passed";
}

TEST_F(ComputerStateTest, EachShareIsTimedAtItsOwnReading)
{
    // B keeps half a processor busy all along.
    env.platform.apps.running = { { 31, false, "a", "A" }, { 32, false, "b", "B" } };
    statistics().processes = { { 31, { 0s, 2000 } }, { 32, { 0s, 1000 } } };
    auto first = firstList();
    statistics().processes[32].cpuTime += ComputerState::kFirstAppsWait / 2;
    passes(ComputerState::kFirstAppsWait);
    ASSERT_TRUE(arrives(first));

    passes(2s);
    statistics().processes[32].cpuTime += 1s;
    // In the next list, reading A takes a second, in which B runs on.
    statistics().whileReading = [this](int pid) {
        if (pid != 31)
            return;
        statistics().clock += 1s;
        statistics().processes[32].cpuTime += 500ms;
    };
    auto list = appsNow();
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ((*list)[1]["pid"], 32);
    EXPECT_EQ((*list)[1]["cpu"], 50.0);
}

TEST_F(ComputerStateTest, NoReadableProgramAnswersAnEmptyList)
{
    auto answer = firstList();
    passes(ComputerState::kFirstAppsWait);
    ASSERT_TRUE(arrives(answer));
    EXPECT_EQ(*answer, json::array());
}

} // namespace
