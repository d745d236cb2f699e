#include "core/ManualEventLoop.h"
#include "core/Process.h"
#include "support/ProcessGroup.h"
#include "support/SlowProgramSearch.h"
#include "support/TestFiles.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sched.h>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

TEST(Process, CapturesOutputStatusAndTakesArgumentsVerbatim)
{
    core::ProcessOptions options;
    options.arguments = { "/bin/sh", "-c", "printf '%s|' \"$@\"; echo err >&2; exit 3", "sh", "a b", "$HOME", "'q\"" };
    auto result = core::runProcess(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value().standardOutput, "a b|$HOME|'q\"|");
    EXPECT_EQ(result.value().standardError, "err\n");
    EXPECT_EQ(result.value().exitCode, 3);
    EXPECT_FALSE(result.value().succeeded());
}

TEST(Process, FeedsLargeInputWhileReadingOutput)
{
    // More than a pipe holds in both directions: a naive write-then-read deadlocks.
    std::string input(1 << 20, 'x');
    core::ProcessOptions options;
    options.arguments = { "cat" };
    options.standardInput = input;
    auto result = core::runProcess(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value().standardOutput.size(), input.size());
    EXPECT_TRUE(result.value().succeeded());
}

TEST(Process, EnvironmentWorkingFolderAndNullInput)
{
    core::ProcessOptions options;
    options.arguments = { "/bin/sh", "-c", "pwd; echo \"$ZELK_TEST|$HOME_SET\"; cat" };
    options.environment = std::map<std::string, std::string> { { "PATH", "/usr/bin:/bin" }, { "ZELK_TEST", "one" } };
    options.environmentOverrides = { { "HOME_SET", "two" } };
    options.workingDirectory = "/tmp";
    auto result = core::runProcess(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value().standardOutput, "/tmp\none|two\n");
}

TEST(Process, TimeLimitEndsTheWholeGroup)
{
    core::ProcessOptions options;
    // The grandchild holds the pipes open; it must go too.
    options.arguments = { "/bin/sh", "-c", "sleep 30 & sleep 30; echo never" };
    options.timeLimit = 300ms;
    auto started = std::chrono::steady_clock::now();
    auto result = core::runProcess(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result.value().timedOut);
    EXPECT_FALSE(result.value().succeeded());
    EXPECT_EQ(result.value().signal, SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(Process, AChildLeadsASessionOfItsOwn)
{
    // The system shares the processors between sessions: a busy child does
    // not take from this program's share.
    for (bool endsWithParent : { false, true }) {
        SCOPED_TRACE(endsWithParent ? "set up by hand" : "posix_spawn");
        core::ProcessOptions options;
        options.arguments = { "/bin/sh", "-c", "read -r line < /proc/$$/stat; set -- $line; echo \"$1 $5 $6\"" };
        options.endsWithParent = endsWithParent;
        auto result = core::runProcess(options);
        ASSERT_TRUE(result.has_value());
        auto pid = result.value().standardOutput.substr(0, result.value().standardOutput.find(' '));
        EXPECT_EQ(result.value().standardOutput, pid + " " + pid + " " + pid + "\n") << "pid, process group, session";
    }
}

TEST(Process, MissingProgramIsAnError)
{
    core::ProcessOptions options;
    options.arguments = { "/nonexistent/program" };
    auto result = core::runProcess(options);
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message().find("/nonexistent/program"), std::string::npos);
    options.arguments = {};
    EXPECT_FALSE(core::runProcess(options).has_value());
}

TEST(Process, ChildThatExitsEarlyDoesNotKillUs)
{
    core::ProcessOptions options;
    options.arguments = { "/bin/true" };
    options.standardInput = std::string(4 << 20, 'y');
    auto result = core::runProcess(options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value().exitCode, 0);
}

// A thread on one processor with this one, one on another, one asleep.
TEST(Process, TellsWhetherAThreadWaitsForThisProcessor)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            processors.push_back(cpu);
    auto pin = [](int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0;
    };
    ASSERT_TRUE(pin(processors[0]));

    std::atomic<bool> stop { false };
    auto spinner = [&](int cpu, std::atomic<pid_t>& id) {
        return std::thread([&, cpu] {
            id = pin(cpu) ? gettid() : -1;
            while (!stop)
                ;
        });
    };
    std::atomic<pid_t> here { 0 }, elsewhere { processors.size() > 1 ? 0 : -1 }, asleep { 0 };
    std::vector<std::thread> threads;
    threads.push_back(spinner(processors[0], here));
    if (processors.size() > 1)
        threads.push_back(spinner(processors[1], elsewhere));
    std::promise<void> release;
    threads.emplace_back([&, released = release.get_future()] {
        asleep = gettid();
        released.wait();
    });
    while (here == 0 || elsewhere == 0 || asleep == 0)
        sched_yield();

    EXPECT_GT(here, 0);
    EXPECT_TRUE(core::waitsForThisProcessor(here));
    if (elsewhere > 0) {
        EXPECT_FALSE(core::waitsForThisProcessor(elsewhere));
    }
    EXPECT_FALSE(core::waitsForThisProcessor(asleep));
    EXPECT_FALSE(core::waitsForThisProcessor(0x7ffffff0)); // no such thread

    stop = true;
    release.set_value();
    for (auto& thread : threads)
        thread.join();
    sched_setaffinity(0, sizeof allowed, &allowed);
}

TEST(Process, AChildMadeToEndWithItsParentDiesWhenTheParentIsKilled)
{
    for (bool endsWithParent : { true, false }) {
        SCOPED_TRACE(endsWithParent ? "ends with its parent" : "outlives its parent");
        auto pidFile = std::filesystem::temp_directory_path() / ("zelkai-child-" + std::to_string(::getpid()));
        std::filesystem::remove(pidFile);
        // The parent: a copy of this program that starts the child and waits for it.
        pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            core::ProcessOptions options;
            options.arguments = { "/bin/sh", "-c", "echo $$ > \"$1.new\" && mv \"$1.new\" \"$1\" && exec sleep 600", "sh", pidFile.string() };
            options.endsWithParent = endsWithParent;
            (void)core::runProcess(options);
            ::_exit(0);
        }
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(std::filesystem::exists(pidFile)) << "the child never started";
        int child = std::stoi(test::readFile(pidFile));
        std::filesystem::remove(pidFile);

        // kill -9 of the parent: nothing of it runs any more.
        ::kill(parent, SIGKILL);
        ::waitpid(parent, nullptr, 0);
        if (endsWithParent) {
            deadline = std::chrono::steady_clock::now() + 5s;
            while (test::livingMembers(child) > 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            EXPECT_EQ(test::livingMembers(child), 0);
        } else {
            // The `mv` that wrote the pid file may not have ended yet.
            deadline = std::chrono::steady_clock::now() + 5s;
            while (test::livingMembers(child) > 1 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            EXPECT_EQ(test::livingMembers(child), 1);
            ::kill(-child, SIGKILL);
        }
    }
}

TEST(ChildProcess, StreamsLinesOnTheMainQueueThenExits)
{
    core::ManualEventLoop loop;
    core::ChildProcess child(loop);
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    std::optional<core::ProcessResult> exit;
    core::ProcessOptions options;
    options.arguments = { "/bin/sh", "-c", "echo one; echo two >&2; printf three" };
    auto started = child.start(options, {
        [&](const std::string& line) { EXPECT_TRUE(loop.isMainThread()); lines.push_back(line); },
        [&](const std::string& line) { errors.push_back(line); },
        [&](core::ProcessResult result) { exit = result; },
    });
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }));
    EXPECT_EQ(lines, (std::vector<std::string> { "one", "three" }));
    EXPECT_EQ(errors, (std::vector<std::string> { "two" }));
    EXPECT_EQ(exit->exitCode, 0);
    EXPECT_FALSE(child.isRunning());
}

// Started here or on the reading thread.
using Start = core::Result<void> (core::ChildProcess::*)(core::ProcessOptions, core::ChildProcess::Handlers);
const std::pair<const char*, Start> kStarts[] = {
    { "here", &core::ChildProcess::start },
    { "in background", &core::ChildProcess::startInBackground },
};

// The child's pid once it runs, waited for without running the loop.
int runningPid(const core::ChildProcess& child)
{
    auto until = std::chrono::steady_clock::now() + 10s;
    while (child.pid() <= 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    return child.pid();
}

TEST(ChildProcess, TerminateEndsItAndDestructionSilencesHandlers)
{
    for (auto [name, start] : kStarts) {
        SCOPED_TRACE(name);
        core::ManualEventLoop loop;
        std::optional<core::ProcessResult> exit;
        {
            core::ChildProcess child(loop);
            core::ProcessOptions options;
            options.arguments = { "/bin/sleep", "30" };
            ASSERT_TRUE((child.*start)(options, { nullptr, nullptr, [&](core::ProcessResult r) { exit = r; } }).has_value());
            ASSERT_GT(runningPid(child), 0);
            child.terminate();
            ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 10s));
            EXPECT_EQ(exit->signal, SIGTERM);
        }
        bool heard = false;
        int group = -1;
        {
            core::ChildProcess child(loop);
            core::ProcessOptions options;
            options.arguments = { "/bin/sh", "-c", "echo hi; sleep 30" };
            ASSERT_TRUE((child.*start)(options, { [&](const std::string&) { heard = true; }, nullptr, [&](core::ProcessResult) { heard = true; } }).has_value());
            group = runningPid(child);
            ASSERT_GT(group, 0);
        }
        EXPECT_TRUE(loop.runUntil([&] { return test::livingMembers(group) == 0; }, 5s)) << "the child was ended with its object";
        loop.runUntilIdle();
        EXPECT_FALSE(heard);
    }
}

TEST(ChildProcess, ChildrenStartedInBackgroundGetNoThreadEach)
{
    auto threads = [] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
            count += entry.is_directory() ? 1 : 0;
        return count;
    };
    core::ManualEventLoop loop;
    std::vector<std::unique_ptr<core::ChildProcess>> children;
    int exited = 0;
    auto startOne = [&] {
        children.push_back(std::make_unique<core::ChildProcess>(loop));
        core::ProcessOptions options;
        options.arguments = { "/bin/sleep", "2" };
        auto& child = *children.back();
        ASSERT_TRUE(child.startInBackground(options, { nullptr, nullptr, [&](core::ProcessResult) { ++exited; } }).has_value());
        ASSERT_GT(runningPid(child), 0);
    };
    startOne();
    int withOne = threads();
    for (int i = 0; i < 11; ++i)
        startOne();
    // A start that takes long on a busy machine may get one more thread.
    EXPECT_LE(threads(), withOne + 1);
    ASSERT_TRUE(loop.runUntil([&] { return exited == 12; }, 20s));
}

TEST(ChildProcess, TerminateAlsoEndsWhatShrugsOffSIGTERM)
{
    core::ManualEventLoop loop;
    core::ChildProcess child(loop);
    std::optional<core::ProcessResult> exit;
    core::ProcessOptions options;
    // The child dies of SIGTERM at once; the helper it started ignores it.
    options.arguments = { "/bin/bash", "-c", "(trap '' TERM; exec sleep 30) & echo started; sleep 30" };
    bool started = false;
    ASSERT_TRUE(child.start(options, { [&](const std::string&) { started = true; }, nullptr, [&](core::ProcessResult r) { exit = r; } }).has_value());
    int group = child.pid();
    ASSERT_TRUE(loop.runUntil([&] { return started; }));
    child.terminate();
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }));
    EXPECT_EQ(exit->signal, SIGTERM);
    EXPECT_TRUE(loop.runUntil([&] { return test::livingMembers(group) == 0; }, 5s));
}

TEST(ChildProcess, WritesToStandardInputComeBackInOrderAndNeverBlock)
{
    core::ManualEventLoop loop;
    core::ChildProcess child(loop);
    std::string echoed;
    std::optional<core::ProcessResult> exit;
    core::ProcessOptions options;
    options.arguments = { "/bin/cat" };
    options.standardInput = std::string("first\n");
    options.inputStaysOpen = true;
    core::ChildProcess::Handlers handlers;
    handlers.standardOutputData = [&](std::string bytes) {
        EXPECT_TRUE(loop.isMainThread());
        echoed += bytes;
    };
    handlers.exited = [&](core::ProcessResult result) { exit = result; };
    ASSERT_TRUE(child.start(options, std::move(handlers)).has_value());
    child.writeInput("second\n");
    ASSERT_TRUE(loop.runUntil([&] { return echoed == "first\nsecond\n"; }));
    // Far more than a pipe holds, written by the pump as cat takes it.
    std::string big(3 << 20, 'x');
    child.writeInput(big);
    child.writeInput("\nlast\n");
    ASSERT_TRUE(loop.runUntil([&] { return echoed.size() >= 13 + big.size() + 6; }, 30s));
    EXPECT_TRUE(echoed.ends_with("x\nlast\n"));
    EXPECT_TRUE(child.isRunning()) << "the input stays open";
    child.terminate();
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }));
    // The child is gone: a write goes nowhere and does not wait.
    child.writeInput("after\n");
    loop.runUntilIdle();
}

TEST(ChildProcess, AChildThatReadsNothingNeverStallsTheWriter)
{
    core::ManualEventLoop loop;
    core::ChildProcess child(loop);
    std::optional<core::ProcessResult> exit;
    core::ProcessOptions options;
    options.arguments = { "/bin/sleep", "30" };
    options.inputStaysOpen = true;
    ASSERT_TRUE(child.start(options, { nullptr, nullptr, [&](core::ProcessResult r) { exit = r; } }).has_value());
    auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 64; ++i)
        child.writeInput(std::string(256 << 10, 'y'));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    child.terminate();
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }));
    EXPECT_EQ(exit->signal, SIGTERM);
}

TEST(ChildProcess, WhatTheChildLeavesInItsGroupEndsWithIt)
{
    core::ManualEventLoop loop;
    core::ChildProcess child(loop);
    std::optional<core::ProcessResult> exit;
    std::string said;
    core::ProcessOptions options;
    // The helper outlives the child, which exits by itself; its error output goes nowhere.
    options.arguments = { "/bin/sh", "-c", "sleep 30 & echo up; echo noise >&2; exit 4" };
    options.endsGroupWithChild = true;
    options.discardsStandardError = true;
    core::ChildProcess::Handlers handlers;
    handlers.standardOutputLine = [&](const std::string& line) { said += line; };
    handlers.exited = [&](core::ProcessResult result) { exit = result; };
    ASSERT_TRUE(child.start(options, std::move(handlers)).has_value());
    int group = child.pid();
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }));
    EXPECT_EQ(exit->exitCode, 4);
    EXPECT_EQ(said, "up");
    EXPECT_EQ(exit->standardError, "");
    EXPECT_TRUE(loop.runUntil([&] { return test::livingMembers(group) == 0; }, 5s));
}

TEST(ChildProcess, StartedInBackgroundItOutlivesTheThreadThatAskedForIt)
{
    core::ManualEventLoop loop;
    core::ChildProcess child(loop);
    std::string said;
    std::optional<core::ProcessResult> exit;
    core::ProcessOptions options;
    // Still running when the asking thread has long ended.
    options.arguments = { "/bin/sh", "-c", "sleep 0.5; echo done" };
    options.endsWithParent = true;
    core::ChildProcess::Handlers handlers;
    handlers.standardOutputLine = [&](const std::string& line) { said += line; };
    handlers.exited = [&](core::ProcessResult result) { exit = result; };
    std::thread([&] { ASSERT_TRUE(child.startInBackground(options, std::move(handlers)).has_value()); }).join();
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 10s));
    EXPECT_EQ(exit->signal, 0);
    EXPECT_EQ(exit->exitCode, 0);
    EXPECT_EQ(said, "done");
}

TEST(ChildProcess, AStartInBackgroundThatFailsIsToldOnTheMainQueue)
{
    core::ManualEventLoop loop;
    core::ChildProcess child(loop);
    std::optional<std::string> failure;
    bool exited = false;
    core::ProcessOptions options;
    options.arguments = { "/nonexistent/program" };
    core::ChildProcess::Handlers handlers;
    handlers.exited = [&](core::ProcessResult) { exited = true; };
    handlers.notStarted = [&](core::Error error) {
        EXPECT_TRUE(loop.isMainThread());
        failure = error.message();
    };
    ASSERT_TRUE(child.startInBackground(options, std::move(handlers)).has_value());
    ASSERT_TRUE(loop.runUntil([&] { return failure.has_value(); }, 10s));
    EXPECT_EQ(*failure, "Could not start /nonexistent/program: No such file or directory");
    EXPECT_FALSE(child.isRunning());
    loop.runUntilIdle();
    EXPECT_FALSE(exited);
    // The object takes the next child.
    options.arguments = { "/bin/true" };
    handlers = {};
    handlers.exited = [&](core::ProcessResult) { exited = true; };
    ASSERT_TRUE(child.startInBackground(options, std::move(handlers)).has_value());
    EXPECT_TRUE(loop.runUntil([&] { return exited; }, 10s));
}

TEST(ChildProcess, AStartInBackgroundThatTakesLongHoldsUpNoOther)
{
    core::ManualEventLoop loop;
    core::ChildProcess slow(loop), quick(loop);
    std::optional<std::chrono::steady_clock::time_point> slowExit, quickExit;
    {
        // The first program is found at the end of a long search, the second needs none.
        test::SlowProgramSearch search;
        core::ProcessOptions options;
        options.environment = search.childEnvironment();
        options.arguments = { "true" };
        ASSERT_TRUE(slow.startInBackground(options, { nullptr, nullptr, [&](core::ProcessResult) { slowExit = std::chrono::steady_clock::now(); } }).has_value());
        options.arguments = { "/bin/true" };
        ASSERT_TRUE(quick.startInBackground(options, { nullptr, nullptr, [&](core::ProcessResult) { quickExit = std::chrono::steady_clock::now(); } }).has_value());
        ASSERT_TRUE(loop.runUntil([&] { return slowExit && quickExit; }, 30s));
    }
    EXPECT_LT(*quickExit, *slowExit);
}
