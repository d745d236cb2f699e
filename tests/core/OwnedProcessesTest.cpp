#include "core/ManualEventLoop.h"
#include "core/OwnedProcesses.h"
#include "core/Process.h"
#include "support/ProcessGroup.h"
#include "support/SlowProgramSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

using core::OwnedProcesses;

// Runs a shell command for `owner` and returns the pids it printed, one a
// line, once it has ended; what it started in the background lives on.
std::vector<int> startedBy(const std::string& owner, const std::string& command)
{
    core::ProcessOptions options;
    options.arguments = { "/bin/sh", "-c", command };
    options.owner = owner;
    options.timeLimit = 20s;
    auto result = core::runProcess(options);
    EXPECT_TRUE(result.has_value());
    std::vector<int> pids;
    std::istringstream lines(result.has_value() ? result.value().standardOutput : "");
    for (int pid = 0; lines >> pid;)
        pids.push_back(pid);
    return pids;
}

std::vector<int> sorted(std::vector<int> pids)
{
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Whether none of the processes is living, within ten seconds.
bool allEnded(const std::vector<int>& pids)
{
    auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        if (std::none_of(pids.begin(), pids.end(), test::isLiving))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct OwnedProcessesTest : testing::Test {
    ~OwnedProcessesTest() override { OwnedProcesses::endAllProcesses(); }
};

TEST_F(OwnedProcessesTest, WhatAnOwnersCommandLeftRunningIsFoundAndEndedWhereverItWent)
{
    // In the background, in a session of its own, and a grandchild whose parent has ended.
    auto notes = startedBy("notes", "sleep 300 >/dev/null & echo $!; setsid sleep 301 >/dev/null & echo $!; sh -c 'sleep 302 >/dev/null & echo $!'");
    ASSERT_EQ(notes.size(), 3u);
    // An app whose id begins alike, and a program started for no app.
    auto other = startedBy("notes-2", "sleep 303 >/dev/null & echo $!");
    auto nobody = startedBy("", "sleep 304 >/dev/null & echo $!");
    ASSERT_EQ(other.size(), 1u);
    ASSERT_EQ(nobody.size(), 1u);

    EXPECT_EQ(sorted(OwnedProcesses::processesOf({ "notes" })), sorted(notes));
    EXPECT_EQ(OwnedProcesses::processesOf({ "notes-2" }), other);
    EXPECT_TRUE(OwnedProcesses::processesOf({ "tea" }).empty());

    EXPECT_EQ(OwnedProcesses::endProcessesOf({ "notes" }), 3);
    EXPECT_TRUE(allEnded(notes));
    EXPECT_TRUE(test::isLiving(other[0]));
    EXPECT_TRUE(test::isLiving(nobody[0]));

    // At quit every owner's go; what no app started stays.
    EXPECT_EQ(OwnedProcesses::endAllProcesses(), 1);
    EXPECT_TRUE(allEnded(other));
    EXPECT_TRUE(test::isLiving(nobody[0]));
    ::kill(nobody[0], SIGKILL);
}

TEST_F(OwnedProcessesTest, ProcessesStartedWhileTheyAreEndedAreEndedToo)
{
    // A loop that starts a new process every few milliseconds, in a new session each time.
    auto loop = startedBy("clock", "(while :; do setsid sleep 305 & sleep 0.005; done) >/dev/null 2>&1 & echo $!");
    ASSERT_EQ(loop.size(), 1u);
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(OwnedProcesses::endProcessesOf({ "clock" }), 1);
    EXPECT_TRUE(allEnded(loop));
    // A killed process takes a moment to die, longer on a loaded machine;
    // none may be left once they have.
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!OwnedProcesses::processesOf({ "clock" }).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(OwnedProcesses::processesOf({ "clock" }).empty());
}

// An app switched off and on again before the search for its processes ran:
// what it started before goes, what it started since stays.
TEST_F(OwnedProcessesTest, AnEndSparesWhatTheOwnerStartedAfterItWasAskedFor)
{
    auto before = startedBy("notes", "sleep 307 >/dev/null & echo $!");
    auto ending = OwnedProcesses::askToEnd({ "notes" });
    auto after = startedBy("notes", "sleep 308 >/dev/null & echo $!");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);

    EXPECT_EQ(OwnedProcesses::finish(ending), 1);
    EXPECT_TRUE(allEnded(before));
    EXPECT_TRUE(test::isLiving(after[0]));
    EXPECT_EQ(OwnedProcesses::processesOf({ "notes" }), after);
}

TEST_F(OwnedProcessesTest, AMarkInheritedByThisProcessIsNotPassedToItsOwnChildren)
{
    // This process carries a mark, as a copy started by another's app would: its own children don't.
    setenv(OwnedProcesses::kVariable, OwnedProcesses::markFor("notes").c_str(), 1);
    auto nobody = startedBy("", "sleep 306 >/dev/null & echo $!");
    unsetenv(OwnedProcesses::kVariable);
    ASSERT_EQ(nobody.size(), 1u);
    EXPECT_TRUE(OwnedProcesses::processesOf({ "notes" }).empty());
    ::kill(nobody[0], SIGKILL);
}

} // namespace

namespace {

TEST_F(OwnedProcessesTest, AChildStartedInBackgroundAfterItsOwnerWasEndedIsEndedWhenItRuns)
{
    // The program is found at the end of a long search path: it runs only
    // after the search for the owner's processes is over.
    core::ManualEventLoop loop;
    core::ChildProcess child(loop);
    std::optional<core::ProcessResult> exit;
    {
        test::SlowProgramSearch search;
        core::ProcessOptions options;
        options.arguments = { "sleep", "30" };
        options.environment = search.childEnvironment();
        options.owner = "late";
        ASSERT_TRUE(child.startInBackground(options, { nullptr, nullptr, [&](core::ProcessResult r) { exit = r; } }).has_value());
        OwnedProcesses::endProcessesOf({ "late" });
        ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 20s));
    }
    EXPECT_EQ(exit->signal, SIGKILL);
}

} // namespace
