#pragma once

#include "core/EventLoop.h"

#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

struct _GMainLoop;
struct _GSource;

namespace core {

// The app's main queue: GLib's default main context.
class GLibEventLoop final : public EventLoop {
public:
    GLibEventLoop();
    ~GLibEventLoop() override;

    void post(Task task) override;
    TaskId postDelayed(Duration delay, Task task, Duration tolerance = Duration::zero()) override;
    TaskId watchReadable(int descriptor, Task task) override;
    void cancel(TaskId id) override;
    TimePoint now() const override;
    WallTime wallNow() const override;
    bool isMainThread() const override { return std::this_thread::get_id() == m_mainThread; }
    void run() override;
    void quit() override;

private:
    struct Pending;
    struct Watch;
    static int fire(void* data) noexcept;
    static int readable(int descriptor, unsigned condition, void* data) noexcept;
    static int runPosted(void* data) noexcept;

    std::thread::id m_mainThread;
    TaskId m_nextId = 1;
    std::unordered_map<TaskId, std::unique_ptr<Pending>> m_pending;
    std::unordered_map<TaskId, std::unique_ptr<Watch>> m_watches;
    ::_GMainLoop* m_loop = nullptr;

    // Posted tasks wait here, in order, for the one idle source that runs them.
    std::mutex m_postedMutex;
    std::deque<Task> m_posted;
    ::_GSource* m_postedSource = nullptr;
};

} // namespace core
