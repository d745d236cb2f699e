#include "platform/gtk/ProcHostStatistics.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using platform::CpuTicks;
using platform::MemoryCounts;
using platform::ProcessUsage;
using namespace std::chrono_literals;

// A /proc of the test's own, 100 ticks a second.
struct ProcHostStatisticsTest : testing::Test {
    void write(const std::string& file, const std::string& text) { test::writeFile(root() / file, text); }
    std::filesystem::path root() const { return home.path() / "proc"; }
    platform::gtk::ProcHostStatistics statistics() const { return platform::gtk::ProcHostStatistics(root(), 100); }

    test::ScopedTempHome home;
};

TEST_F(ProcHostStatisticsTest, ProcessorTicksAreUserNiceAndSystemAgainstThoseAndIdle)
{
    struct Case {
        const char* what;
        std::optional<std::string> stat;
        CpuTicks expected;
    } cases[] = {
        { "all processors", "cpu  100 20 30 400 7 1 2 0 0 0\ncpu0 50 10 15 200 3 0 1 0 0 0\n", { 150, 550 } },
        { "counters past 32 bits", "cpu  5000000000 0 0 5000000000 0\n", { 5000000000, 10000000000 } },
        { "a short line", "cpu  100 20 30\n", {} },
        { "not a number", "cpu  100 x 30 400\n", {} },
        { "no cpu line first", "intr 1 2 3\n", {} },
        { "no file", std::nullopt, {} },
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(root());
        std::filesystem::create_directories(root());
        if (c.stat)
            write("stat", *c.stat);
        EXPECT_EQ(statistics().cpuTicks(), c.expected) << c.what;
    }
}

TEST_F(ProcHostStatisticsTest, MemoryInUseIsTotalLessAvailable)
{
    struct Case {
        const char* what;
        std::string meminfo;
        MemoryCounts expected;
    } cases[] = {
        { "a computer with 16 GB", "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    6000000 kB\n",
            { 10000000ull * 1024, 16000000ull * 1024 } },
        { "available above total", "MemTotal:  1000 kB\nMemAvailable:  2000 kB\n", { 0, 1000 * 1024 } },
        { "no total", "MemFree:  1000 kB\nMemAvailable:  2000 kB\n", {} },
        { "an unreadable total", "MemTotal:  lots kB\nMemAvailable:  2000 kB\n", {} },
    };
    for (const auto& c : cases) {
        write("meminfo", c.meminfo);
        EXPECT_EQ(statistics().memory(), c.expected) << c.what;
    }
    std::filesystem::remove(root() / "meminfo");
    EXPECT_EQ(statistics().memory(), MemoryCounts {});
}

TEST_F(ProcHostStatisticsTest, AProcessesTimeIsItsUserAndSystemTicksAndItsMemoryItsProportionalShare)
{
    // Fields after the name: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt, cmajflt, utime, stime, …
    const std::string stat = "4242 (odd (name) with spaces) S 1 4242 4242 0 -1 4194560 900 0 0 0 250 55 0 0 20 0 3 0\n";
    write("4242/stat", stat);
    write("4242/smaps_rollup", "00400000-7fff [rollup]\nRss:      9000 kB\nPss:      6000 kB\nPss_Anon:  5000 kB\n");
    write("4242/status", "Name:\tx\nVmRSS:\t   9000 kB\n");
    auto before = std::chrono::steady_clock::now();
    auto usage = statistics().processUsage(4242);
    EXPECT_EQ(usage, (ProcessUsage { 3050ms, 6000 * 1024 }));
    ASSERT_TRUE(usage.has_value());
    EXPECT_GE(usage->readAt, before) << "timed as it is read";
    EXPECT_LE(usage->readAt, std::chrono::steady_clock::now());

    // Another user's process: no smaps_rollup to read, the resident size stands in.
    std::filesystem::remove(root() / "4242/smaps_rollup");
    EXPECT_EQ(statistics().processUsage(4242), (ProcessUsage { 3050ms, 9000 * 1024 }));
    // A kernel thread holds no memory of its own.
    std::filesystem::remove(root() / "4242/status");
    EXPECT_EQ(statistics().processUsage(4242), (ProcessUsage { 3050ms, 0 }));

    // Odd tick rates don't lose the remainder.
    write("4242/stat", "4242 (x) S 1 4242 4242 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0\n");
    EXPECT_EQ(platform::gtk::ProcHostStatistics(root(), 3).processUsage(4242)->cpuTime, 666'666'666ns);

    for (const auto& broken : { std::string("4242 (x) S 1 4242\n"), std::string("4242 (x) S 1 4242 4242 0 -1 0 0 0 0 0 many 1 0\n"),
             std::string("4242 no name\n") }) {
        write("4242/stat", broken);
        EXPECT_EQ(statistics().processUsage(4242), std::nullopt) << broken;
    }
    EXPECT_EQ(statistics().processUsage(4343), std::nullopt) << "gone";
    EXPECT_EQ(statistics().processUsage(0), std::nullopt);
}

TEST(ProcHostStatisticsOfThisComputer, ThisProcessIsReadable)
{
    platform::gtk::ProcHostStatistics statistics;
    auto ticks = statistics.cpuTicks();
    EXPECT_GT(ticks.total, ticks.busy);
    auto memory = statistics.memory();
    EXPECT_GT(memory.total, memory.used);
    EXPECT_GT(memory.used, 0u);
    auto usage = statistics.processUsage(getpid());
    ASSERT_TRUE(usage.has_value());
    EXPECT_GT(usage->memory, 1024u * 1024);
}

} // namespace
