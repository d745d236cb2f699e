#include "core/AsciiText.h"
#include "core/Environment.h"
#include "core/Process.h"
#include "integration/DesktopFixture.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"
#include "system/ComputerState.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using nlohmann::json;
using sys::ComputerState;

// Other programs with windows on the virtual X server, each with a name of
// its own, holding memory or keeping a processor busy.
struct RunningAppsTest : testing::Test, test::DesktopEnvironment {
    RunningAppsTest()
        : DesktopEnvironment("app.zelkai.RunningAppsTest",
            R"({"CFBundleIdentifier":"app.zelkai.RunningAppsTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
    }
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }
    void TearDown() override
    {
        for (auto pid : helpers)
            test::endProgram(pid);
    }

    // Starts a helper and waits for its window.
    GPid startHelper(const std::string& name, int megabytes, bool busy)
    {
        auto log = home.path() / (name + ".log");
        std::vector<std::string> arguments { ZELKAI_USAGE_HELPER, log.string(), name, std::to_string(megabytes) };
        if (busy)
            arguments.push_back("busy");
        std::vector<gchar*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        GPid pid = 0;
        EXPECT_TRUE(g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &pid, nullptr));
        helpers.push_back(pid);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return !test::helperWindow(log).empty(); })) << name << " never showed its window";
        // The window manager lists the window a moment after it is shown.
        EXPECT_TRUE(test::runMainLoopUntil([&] {
            auto running = core::env().platform().desktopApps().runningApplications();
            return std::any_of(running.begin(), running.end(), [&](const auto& app) { return app.processId == pid; });
        })) << name << " never counted as a program with a window";
        return pid;
    }

    // What runningAppsWithUsage answered, and how long it took.
    struct Listed {
        json list;
        std::chrono::steady_clock::duration took;
    };
    Listed listed()
    {
        auto answer = std::make_shared<std::optional<json>>();
        auto started = std::chrono::steady_clock::now();
        ComputerState::shared().runningAppsWithUsage([answer](json list) { *answer = std::move(list); });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return answer->has_value(); }, 10s));
        return { answer->value_or(json::array()), std::chrono::steady_clock::now() - started };
    }
    // The processor time the system has counted for the process, in seconds.
    static double processorSeconds(GPid pid)
    {
        // From the state (field 3) on: utime is field 14, stime field 15.
        auto fields = core::procStatFields("/proc/" + std::to_string(pid) + "/stat");
        EXPECT_GE(fields.size(), 13u) << "no stat file for " << pid;
        if (fields.size() < 13)
            return 0;
        return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    static std::optional<size_t> indexOf(const json& list, int pid)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]["pid"] == pid)
                return i;
        return std::nullopt;
    }

    std::vector<GPid> helpers;
};

TEST_F(RunningAppsTest, ProgramsWithWindowsAreListedLargestFirstWithTheirShareOfAProcessor)
{
    auto busy = startHelper("zelkai-busy-helper", 0, true);
    auto large = startHelper("zelkai-large-helper", 300, false);

    auto [first, took] = listed();
    // What the system counts for the busy helper from this list to the next.
    double usedBefore = processorSeconds(busy);
    auto before = std::chrono::steady_clock::now();
    EXPECT_GE(took, ComputerState::kFirstAppsWait) << "the first list measures half a second";
    auto busyAt = indexOf(first, busy);
    auto largeAt = indexOf(first, large);
    ASSERT_TRUE(busyAt && largeAt) << first;
    EXPECT_LT(*largeAt, *busyAt) << first;
    EXPECT_GT(first[*largeAt]["memory"].get<std::uint64_t>(), 300ull << 20);
    EXPECT_EQ(core::asciiLowered(first[*largeAt]["name"].get<std::string>()), "zelkai-large-helper");
    EXPECT_EQ(first[*largeAt]["bundleId"], "");
    for (size_t i = 1; i < first.size(); ++i)
        EXPECT_GE(first[i - 1]["memory"].get<std::uint64_t>(), first[i]["memory"].get<std::uint64_t>()) << first;

    // Two seconds, so that the moments at which the program and the test
    // read the counts, a little apart, hardly change the shares.
    std::this_thread::sleep_for(2s);
    auto later = listed();
    const auto& second = later.list;
    double usedAfter = processorSeconds(busy);
    double systemShare = (usedAfter - usedBefore) * 100 / std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    busyAt = indexOf(second, busy);
    ASSERT_TRUE(busyAt) << second;
    // The busy loop shows the share of a processor it got, which a loaded
    // machine makes smaller; the idle one next to nothing.
    auto busyShare = second[*busyAt]["cpu"].get<double>();
    auto idleShare = second[*indexOf(second, large)]["cpu"].get<double>();
    EXPECT_NEAR(busyShare, systemShare, 5) << second;
    EXPECT_LT(idleShare, 5) << second;
    EXPECT_GT(busyShare, idleShare) << second;
}

TEST_F(RunningAppsTest, TheStatsOfThisComputer)
{
    std::optional<nlohmann::json> answer;
    ComputerState::shared().stats([&answer](nlohmann::json stats) { answer = std::move(stats); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return answer.has_value(); }, 10s));
    auto& stats = *answer;
    EXPECT_GE(stats["cpu"].get<double>(), 0);
    EXPECT_LE(stats["cpu"].get<double>(), 100);
    EXPECT_GT(stats["memory"]["total"].get<std::uint64_t>(), stats["memory"]["used"].get<std::uint64_t>());
    EXPECT_GT(stats["memory"]["used"].get<std::uint64_t>(), 0u);
    EXPECT_TRUE(stats["battery"].is_null() || stats["battery"].contains("level")) << stats;
}

} // namespace
