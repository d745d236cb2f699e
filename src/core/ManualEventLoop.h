#pragma once

#include "core/EventLoop.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace core {

// A deterministic loop with a virtual clock, for tests. Time moves only
// through advanceBy(); due tasks run in order of due time, then of posting.
// Watched descriptors are looked at whenever the loop picks its next task: a
// readable one has its task posted for now.
class ManualEventLoop final : public EventLoop {
public:
    ManualEventLoop();
    ~ManualEventLoop() override;

    void post(Task task) override;
    TaskId postDelayed(Duration delay, Task task, Duration tolerance = Duration::zero()) override;
    TaskId watchReadable(int descriptor, Task task) override;
    void cancel(TaskId id) override;
    TimePoint now() const override { return m_now; }
    WallTime wallNow() const override;
    bool isMainThread() const override { return std::this_thread::get_id() == m_mainThread; }
    void run() override;
    void quit() override { m_quit = true; }

    // Runs every task that is due now, including those they post for now.
    // Returns how many ran.
    size_t runUntilIdle();
    // Moves the clock forward, running due tasks at their own times on the way.
    void advanceBy(Duration duration);
    // Waits (really) until `done` holds, running tasks posted from other threads
    // and looking at `done` again every few milliseconds.
    // Returns false when `timeout` of real time passed first.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    size_t pendingCount() const;
    // The wall clock that wallNow() starts from.
    void setWallClockStart(WallTime start) { m_wallStart = start; }
    Duration toleranceOf(TaskId id) const;

private:
    struct Entry {
        TimePoint due;
        TaskId sequence;
        Task task;
        Duration tolerance;
    };
    struct Watch {
        int descriptor;
        Task task;
        bool queued = false;
    };
    void drainCrossThread();
    void postReadableWatches();
    bool runOneDue(TimePoint limit);

    std::thread::id m_mainThread;
    TimePoint m_now {};
    WallTime m_wallStart;
    TaskId m_nextId = 1;
    std::map<std::pair<TimePoint, TaskId>, Entry> m_queue;
    std::map<TaskId, TimePoint> m_dueById;
    bool m_quit = false;
    std::map<TaskId, Watch> m_watches;

    mutable std::mutex m_crossMutex;
    std::condition_variable m_crossCondition;
    std::deque<Task> m_crossThread;
};

} // namespace core
