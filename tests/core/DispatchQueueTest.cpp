#include "core/DispatchQueue.h"
#include "core/ManualEventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

TEST(DispatchQueueTest, SyncRunsAfterWhatWasQueuedAndAnswersItsResult)
{
    core::DispatchQueue queue("test.serial", 1);
    std::vector<std::string> order;
    queue.async([&] { order.push_back("first"); });
    queue.async([&] { order.push_back("second"); });
    auto answer = queue.sync([&] {
        order.push_back("sync");
        return queue.isCurrent();
    });
    EXPECT_TRUE(answer);
    EXPECT_EQ(order, (std::vector<std::string> { "first", "second", "sync" }));
}

TEST(DispatchQueueDeathTest, AJobEnteringItsOwnQueueSynchronouslyStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            core::DispatchQueue queue("test.reentry", 1);
            queue.sync([&] { queue.sync([] { }); });
        },
        "a job of queue test.reentry entered it synchronously again");
}

namespace {

// A gate a queue's job waits at until the test opens it.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Long enough never to run out on a loaded machine: a call that waited when
// it shouldn't would hang the test instead of passing it.
constexpr auto kForever = std::chrono::hours(1);

} // namespace

TEST(DispatchQueueTest, AwaitedWorkOnAnIdleQueueCompletesBeforeTheCallReturns)
{
    core::ManualEventLoop loop;
    core::DispatchQueue queue("test.awaiting", 1);
    std::vector<std::string> answers;
    for (int round = 0; round < 3; ++round) {
        bool onWorker = false;
        queue.asyncAwaiting(loop, kForever, [&, round] {
            onWorker = queue.isCurrent();
            return "answer " + std::to_string(round);
        }, [&](std::string answer) { answers.push_back(std::move(answer)); });
        EXPECT_TRUE(onWorker);
        EXPECT_EQ(answers.size(), static_cast<size_t>(round + 1));
        // The worker may not have let go of the job yet.
        queue.waitUntilIdle();
    }
    EXPECT_EQ(answers, (std::vector<std::string> { "answer 0", "answer 1", "answer 2" }));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(DispatchQueueTest, AwaitedWorkKeepsTheOrderOfCompletions)
{
    struct Case {
        const char* name;
        // Leaves earlier work on the queue or its completion in the loop.
        std::function<void(core::ManualEventLoop&, core::DispatchQueue&, Gate&, std::vector<std::string>&)> before;
    };
    const Case cases[] = {
        { "earlier work still running",
            [](core::ManualEventLoop& loop, core::DispatchQueue& queue, Gate& gate, std::vector<std::string>& order) {
                queue.async(loop, [&gate] {
                    gate.pass();
                    return std::string("earlier");
                }, [&order](std::string answer) { order.push_back(answer); });
            } },
        { "earlier completion not yet run",
            [](core::ManualEventLoop& loop, core::DispatchQueue& queue, Gate& gate, std::vector<std::string>& order) {
                gate.open();
                queue.async(loop, [] { return std::string("earlier"); }, [&order](std::string answer) { order.push_back(answer); });
                queue.waitUntilIdle();
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::ManualEventLoop loop;
        core::DispatchQueue queue("test.awaiting", 1);
        Gate gate;
        std::vector<std::string> order;
        c.before(loop, queue, gate, order);
        queue.asyncAwaiting(loop, kForever, [] { return std::string("awaited"); },
            [&](std::string answer) { order.push_back(answer); });
        EXPECT_TRUE(order.empty());
        gate.open();
        ASSERT_TRUE(loop.runUntil([&] { return order.size() == 2; }));
        EXPECT_EQ(order, (std::vector<std::string> { "earlier", "awaited" }));
    }
}

TEST(DispatchQueueTest, AwaitedWorkThatTakesLongerCompletesThroughTheLoop)
{
    core::ManualEventLoop loop;
    core::DispatchQueue queue("test.awaiting", 1);
    Gate gate;
    std::optional<int> answer;
    queue.asyncAwaiting(loop, std::chrono::milliseconds(1), [&] {
        gate.pass();
        return 7;
    }, [&](int value) { answer = value; });
    EXPECT_FALSE(answer);
    gate.open();
    ASSERT_TRUE(loop.runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, 7);

    // Once that completion has run, the queue counts as idle again.
    queue.waitUntilIdle();
    queue.asyncAwaiting(loop, kForever, [] { return 8; }, [&](int value) { answer = value; });
    EXPECT_EQ(*answer, 8);
}

TEST(DispatchQueueTest, SyncOnAnIdleQueueMayRunOnTheCaller)
{
    using SyncWork = core::DispatchQueue::SyncWork;
    const auto caller = std::this_thread::get_id();
    for (auto mode : { SyncWork::OnWorker, SyncWork::OnCallerWhenIdle }) {
        core::DispatchQueue queue("test.sync", 1, mode);
        auto [thread, current] = queue.sync([&] { return std::pair { std::this_thread::get_id(), queue.isCurrent() }; });
        EXPECT_EQ(thread == caller, mode == SyncWork::OnCallerWhenIdle);
        EXPECT_TRUE(current) << "the work is the queue's own either way";
        EXPECT_FALSE(queue.isCurrent());
    }

    // Busy, the queue runs it after what was queued.
    core::DispatchQueue queue("test.sync", 1, SyncWork::OnCallerWhenIdle);
    Gate gate;
    std::vector<std::string> order;
    queue.async([&] {
        gate.pass();
        order.push_back("queued");
    });
    std::thread opener([&] { gate.open(); });
    queue.sync([&] { order.push_back("sync"); });
    opener.join();
    EXPECT_EQ(order, (std::vector<std::string> { "queued", "sync" }));
}

TEST(DispatchQueueTest, WorkQueuedWhileSyncRunsOnTheCallerWaitsForIt)
{
    core::DispatchQueue queue("test.sync", 1, core::DispatchQueue::SyncWork::OnCallerWhenIdle);
    std::mutex mutex;
    std::condition_variable ran;
    bool queuedRan = false;
    bool ranDuringSync = queue.sync([&] {
        queue.async([&] {
            std::lock_guard lock(mutex);
            queuedRan = true;
            ran.notify_all();
        });
        std::unique_lock lock(mutex);
        return ran.wait_for(lock, std::chrono::milliseconds(300), [&] { return queuedRan; });
    });
    EXPECT_FALSE(ranDuringSync) << "a serial queue runs one job at a time";
    queue.waitUntilIdle();
    EXPECT_TRUE(queuedRan) << "and runs the queued one once the caller's is over";

    // Work that throws leaves the queue free.
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
    bool onWorker = false;
    queue.async([&] { onWorker = queue.isCurrent(); });
    queue.waitUntilIdle();
    EXPECT_TRUE(onWorker);
}

// The end of the process waits for what every queue was asked to do, and
// what that asked of other queues, but not past its bound.
TEST(DispatchQueueTest, TheEndOfTheProcessFinishesWhatEveryQueueWasAsked)
{
    core::DispatchQueue writer("test.writer", 1), other("test.other", 2);
    std::atomic<int> written = 0;
    writer.async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++written;
        // Queued on a queue the wait may have found idle already.
        other.async([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++written;
        });
    });
    EXPECT_TRUE(core::DispatchQueue::finishAllQueued(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_EQ(written, 2);

    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    writer.async([&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
    });
    EXPECT_FALSE(core::DispatchQueue::finishAllQueued(std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    writer.waitUntilIdle();
}
