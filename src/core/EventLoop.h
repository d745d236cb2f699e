#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace core {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
using WallTime = std::chrono::system_clock::time_point;
using Task = std::function<void()>;
using TaskId = std::uint64_t;

// The main queue. post() may be called from any thread; everything else
// belongs to the main thread (the thread that made the loop).
class EventLoop {
public:
    virtual ~EventLoop() = default;

    // Runs the task on a later turn of the loop, after tasks posted before it.
    virtual void post(Task task) = 0;
    // Runs the task once, `delay` from now. `tolerance` lets the backend run it that much later.
    virtual TaskId postDelayed(Duration delay, Task task, Duration tolerance = Duration::zero()) = 0;
    // Runs the task on a turn of the loop whenever the descriptor has something
    // to read, until the watch is cancelled. The task must take what is there,
    // or it runs again on the next turn; the descriptor must outlive the watch.
    virtual TaskId watchReadable(int descriptor, Task task) = 0;
    // Cancels a delayed task or a watch.
    virtual void cancel(TaskId id) = 0;

    virtual TimePoint now() const = 0;
    virtual WallTime wallNow() const = 0;
    virtual bool isMainThread() const = 0;

    virtual void run() = 0;
    virtual void quit() = 0;

    // Runs the task right away on the main thread, else posts it there.
    void runOnMain(Task task)
    {
        if (isMainThread())
            task();
        else
            post(std::move(task));
    }
};

} // namespace core
