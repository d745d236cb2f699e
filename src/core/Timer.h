#pragma once

#include "core/EventLoop.h"

namespace core {

// A one-shot or repeating timer on the main queue. Destroying it invalidates it,
// so a timer kept as a member may capture `this`.
class Timer {
public:
    explicit Timer(EventLoop& loop) : m_loop(loop) {}
    ~Timer() { invalidate(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void startSingleShot(Duration delay, Task task);
    // Fires every `interval`, counted from the scheduled fire time; a fire that
    // came late does not shift the ones after it. Restarting invalidates first.
    void startRepeating(Duration interval, Task task, Duration tolerance = Duration::zero());
    void invalidate();

    bool isValid() const { return m_pending != 0; }
    Duration interval() const { return m_interval; }
    Duration tolerance() const { return m_tolerance; }

private:
    void schedule(TimePoint due);
    void fired();

    EventLoop& m_loop;
    TaskId m_pending = 0;
    bool m_repeating = false;
    Duration m_interval {};
    Duration m_tolerance {};
    TimePoint m_nextDue {};
    Task m_task;
};

} // namespace core
