#include "core/DispatchQueue.h"
#include "core/GLibEventLoop.h"
#include "core/LoopGuard.h"
#include "core/ManualEventLoop.h"
#include "core/Timer.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Drives each loop the way its owner does: GLib in real time, the manual loop
// in virtual time (and really waiting for work from other threads).
template<typename Loop>
struct LoopDriver;

template<>
struct LoopDriver<core::GLibEventLoop> {
    static bool runUntil(core::GLibEventLoop&, const std::function<bool()>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            if (!g_main_context_iteration(nullptr, FALSE))
                g_usleep(1000);
        }
        return true;
    }
    // A loop that never wakes must still end the test.
    static void guardRun(core::GLibEventLoop& loop, bool& timedOut)
    {
        loop.postDelayed(10s, [&] {
            timedOut = true;
            loop.quit();
        });
    }
};

template<>
struct LoopDriver<core::ManualEventLoop> {
    static bool runUntil(core::ManualEventLoop& loop, const std::function<bool()>& done)
    {
        for (int step = 0; step < 10000 && !done(); ++step) {
            loop.advanceBy(1ms);
            if (loop.pendingCount() == 0)
                loop.runUntil(done, 10ms);
        }
        return done();
    }
    // run() with timers pending jumps to them at once, so the manual loop runs
    // unguarded; a loop that never wakes fails on the test's own time limit.
    static void guardRun(core::ManualEventLoop&, bool&) { }
};

template<typename Loop>
class EventLoopContract : public testing::Test {
protected:
    bool runUntil(const std::function<bool()>& done) { return LoopDriver<Loop>::runUntil(loop, done); }

    Loop loop;
};

using Loops = testing::Types<core::GLibEventLoop, core::ManualEventLoop>;
TYPED_TEST_SUITE(EventLoopContract, Loops);

TYPED_TEST(EventLoopContract, PostedTasksRunOnALaterTurnInPostingOrder)
{
    auto& loop = this->loop;
    std::vector<std::string> ran;
    loop.post([&] {
        ran.push_back("a");
        loop.post([&] { ran.push_back("from-a"); });
        // Not even a task posted from inside a task runs before its poster ends.
        EXPECT_EQ(ran.back(), "a");
    });
    loop.post([&] { ran.push_back("b"); });
    for (int i = 0; i < 100; ++i)
        loop.post([&ran, i] { ran.push_back(std::to_string(i)); });
    EXPECT_TRUE(ran.empty()) << "post ran a task before returning";

    ASSERT_TRUE(this->runUntil([&] { return ran.size() == 103; }));
    std::vector<std::string> expected { "a", "b" };
    for (int i = 0; i < 100; ++i)
        expected.push_back(std::to_string(i));
    expected.push_back("from-a");
    EXPECT_EQ(ran, expected);
}

TYPED_TEST(EventLoopContract, CancelledTimersNeverFire)
{
    auto& loop = this->loop;
    std::vector<std::string> fired;
    auto cancelledAtOnce = loop.postDelayed(5ms, [&] { fired.push_back("cancelled at once"); });
    loop.cancel(cancelledAtOnce);
    // Due at the same moment as the timer that cancels it.
    core::TaskId cancelledLate = 0;
    loop.postDelayed(20ms, [&] {
        fired.push_back("canceller");
        loop.cancel(cancelledLate);
    });
    cancelledLate = loop.postDelayed(20ms, [&] { fired.push_back("cancelled by a timer"); });
    core::TaskId cancelledByPost = 0;
    loop.post([&] { loop.cancel(cancelledByPost); });
    cancelledByPost = loop.postDelayed(10ms, [&] { fired.push_back("cancelled by a task"); });
    loop.postDelayed(40ms, [&] { fired.push_back("last"); });

    ASSERT_TRUE(this->runUntil([&] { return !fired.empty() && fired.back() == "last"; }));
    EXPECT_EQ(fired, (std::vector<std::string> { "canceller", "last" }));
}

TYPED_TEST(EventLoopContract, PostFromAnotherThreadWakesTheLoopAndRunsOnTheMainThread)
{
    auto& loop = this->loop;
    bool timedOut = false;
    bool onMainThread = false;
    std::thread poster;
    loop.post([&] {
        // Posts once the loop has had time to go to sleep waiting for work.
        poster = std::thread([&] {
            std::this_thread::sleep_for(20ms);
            loop.post([&] {
                onMainThread = loop.isMainThread();
                loop.quit();
            });
        });
    });
    LoopDriver<TypeParam>::guardRun(loop, timedOut);
    loop.run();
    poster.join();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(onMainThread);
}

TYPED_TEST(EventLoopContract, AWatchedDescriptorRunsItsTaskWhileItHasSomethingToReadUntilCancelled)
{
    auto& loop = this->loop;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
    std::string read;
    int runs = 0;
    auto drain = [&] {
        ++runs;
        char buffer[64];
        for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            read.append(buffer, static_cast<size_t>(count));
    };
    auto watch = loop.watchReadable(ends[0], drain);
    bool turned = false;
    loop.post([&] { turned = true; });
    ASSERT_TRUE(this->runUntil([&] { return turned; }));
    EXPECT_EQ(runs, 0) << "nothing to read, nothing runs";

    ASSERT_EQ(::write(ends[1], "ab", 2), 2);
    ASSERT_TRUE(this->runUntil([&] { return read == "ab"; }));
    ASSERT_EQ(::write(ends[1], "c", 1), 1);
    ASSERT_TRUE(this->runUntil([&] { return read == "abc"; }));
    int runsBefore = runs;

    loop.cancel(watch);
    ASSERT_EQ(::write(ends[1], "d", 1), 1);
    turned = false;
    loop.postDelayed(20ms, [&] { turned = true; });
    ASSERT_TRUE(this->runUntil([&] { return turned; }));
    EXPECT_EQ(runs, runsBefore);
    EXPECT_EQ(read, "abc");
    ::close(ends[0]);
    ::close(ends[1]);
}

TYPED_TEST(EventLoopContract, AGuardsHandlePostsWhileTheGuardLivesAndDoesNothingOnceItIsGone)
{
    auto& loop = this->loop;
    core::LoopGuard guard(loop);
    bool ranOnMain = false;
    std::thread([handle = guard.handle(), &loop, &ranOnMain] {
        EXPECT_TRUE(handle.post([&] { ranOnMain = loop.isMainThread(); }));
    }).join();
    ASSERT_TRUE(this->runUntil([&] { return ranOnMain; }));

    // A worker keeps posting while the guard and its loop end under it.
    auto ending = std::make_unique<TypeParam>();
    auto endingGuard = std::make_unique<core::LoopGuard>(*ending);
    std::atomic<int> posted = 0;
    std::atomic<bool> refused = false;
    std::thread worker([handle = endingGuard->handle(), &posted, &refused] {
        while (handle.post([] { }))
            ++posted;
        refused = true;
        EXPECT_FALSE(handle.post([] { ADD_FAILURE() << "ran after the loop"; }));
    });
    while (posted < 100)
        std::this_thread::yield();
    endingGuard.reset();
    ending.reset();
    worker.join();
    EXPECT_TRUE(refused);
}

} // namespace

TEST(ManualEventLoop, RunsDueTasksInDueThenPostingOrder)
{
    core::ManualEventLoop loop;
    std::vector<std::string> ran;
    loop.postDelayed(2s, [&] { ran.push_back("2s"); });
    loop.postDelayed(1s, [&] { ran.push_back("1s-a"); });
    loop.post([&] { ran.push_back("now"); });
    loop.postDelayed(1s, [&] { ran.push_back("1s-b"); });
    loop.postDelayed(1s, [&] {
        ran.push_back("1s-c");
        // Posted for "now" while at 1 s: runs before the 2 s task.
        loop.post([&] { ran.push_back("from-1s"); });
    });

    loop.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string> { "now" }));
    loop.advanceBy(999ms);
    EXPECT_EQ(ran.size(), 1u);
    loop.advanceBy(5s);
    EXPECT_EQ(ran, (std::vector<std::string> { "now", "1s-a", "1s-b", "1s-c", "from-1s", "2s" }));
}

TEST(ManualEventLoop, TasksSeeTheirOwnDueTime)
{
    core::ManualEventLoop loop;
    auto start = loop.now();
    core::Duration seen {};
    loop.postDelayed(1500ms, [&] { seen = loop.now() - start; });
    loop.advanceBy(10s);
    EXPECT_EQ(seen, 1500ms);
    EXPECT_EQ(loop.now() - start, 10s);
}

TEST(ManualEventLoop, CancelledTaskNeverRuns)
{
    core::ManualEventLoop loop;
    bool ran = false;
    auto id = loop.postDelayed(1s, [&] { ran = true; });
    loop.cancel(id);
    loop.cancel(id); // twice is harmless
    loop.advanceBy(2s);
    EXPECT_FALSE(ran);
}

TEST(Timer, RepeatingKeepsItsScheduleAndStopsWhenInvalidated)
{
    core::ManualEventLoop loop;
    auto start = loop.now();
    std::vector<core::Duration> fires;
    core::Timer timer(loop);
    timer.startRepeating(500ms, [&] { fires.push_back(loop.now() - start); }, 125ms);
    EXPECT_TRUE(timer.isValid());
    EXPECT_EQ(timer.tolerance(), 125ms);
    loop.advanceBy(1600ms);
    EXPECT_EQ(fires, (std::vector<core::Duration> { 500ms, 1000ms, 1500ms }));
    timer.invalidate();
    EXPECT_FALSE(timer.isValid());
    loop.advanceBy(5s);
    EXPECT_EQ(fires.size(), 3u);
}

TEST(Timer, RestartingReplacesTheOldScheduleAndTolerance)
{
    core::ManualEventLoop loop;
    int slow = 0, fast = 0;
    core::Timer timer(loop);
    timer.startRepeating(1s, [&] { ++slow; }, 250ms);
    loop.advanceBy(1s);
    timer.startRepeating(200ms, [&] { ++fast; }, 50ms);
    EXPECT_EQ(timer.tolerance(), 50ms);
    loop.advanceBy(1s);
    EXPECT_EQ(slow, 1);
    EXPECT_EQ(fast, 5);
}

TEST(Timer, CanBeInvalidatedOrDestroyedFromItsOwnCallback)
{
    core::ManualEventLoop loop;
    int count = 0;
    core::Timer timer(loop);
    timer.startRepeating(1s, [&] {
        if (++count == 2)
            timer.invalidate();
    });
    loop.advanceBy(10s);
    EXPECT_EQ(count, 2);

    auto owned = std::make_unique<core::Timer>(loop);
    bool fired = false;
    owned->startSingleShot(1s, [&] {
        fired = true;
        owned.reset();
    });
    loop.advanceBy(2s);
    EXPECT_TRUE(fired);
    EXPECT_EQ(owned, nullptr);
}

TEST(Timer, DestroyedTimerNeverFires)
{
    core::ManualEventLoop loop;
    bool fired = false;
    {
        core::Timer timer(loop);
        timer.startSingleShot(1s, [&] { fired = true; });
    }
    loop.advanceBy(2s);
    EXPECT_FALSE(fired);
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(DispatchQueue, SerialQueueKeepsOrderAndResultsComeBackOnTheMainQueue)
{
    core::ManualEventLoop loop;
    core::DispatchQueue queue(core::kStoreQueueLabel, 1);
    EXPECT_EQ(queue.label(), "ZelkAI.store");
    std::vector<int> order;
    std::mutex mutex;
    for (int i = 0; i < 50; ++i)
        queue.async([&, i] {
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
    std::atomic<bool> onWorker { false };
    int result = 0;
    bool completionOnMain = false;
    queue.async(loop, [&] {
        onWorker = queue.isCurrent() && !loop.isMainThread();
        return 42;
    }, [&](int value) {
        result = value;
        completionOnMain = loop.isMainThread();
    });
    ASSERT_TRUE(loop.runUntil([&] { return result != 0; }));
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(completionOnMain);
    queue.waitUntilIdle();
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i)
        expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(order, expected);
}

TEST(DispatchQueue, GlobalQueuesRunConcurrently)
{
    core::ManualEventLoop loop;
    auto& queue = core::globalQueue(core::QueuePriority::UserInitiated);
    // Two tasks that each wait for the other can only finish on two threads.
    std::atomic<int> arrived { 0 };
    std::atomic<int> finished { 0 };
    for (int i = 0; i < 2; ++i)
        queue.async([&] {
            ++arrived;
            auto deadline = std::chrono::steady_clock::now() + 5s;
            while (arrived < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            // The last touch of the test's state: the loop may be gone once both are counted.
            if (arrived >= 2)
                ++finished;
        });
    ASSERT_TRUE(loop.runUntil([&] { return finished == 2; }));
}
