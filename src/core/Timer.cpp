#include "core/Timer.h"

namespace core {

void Timer::startSingleShot(Duration delay, Task task)
{
    invalidate();
    m_repeating = false;
    m_interval = delay;
    m_tolerance = Duration::zero();
    m_task = std::move(task);
    schedule(m_loop.now() + delay);
}

void Timer::startRepeating(Duration interval, Task task, Duration tolerance)
{
    invalidate();
    if (interval <= Duration::zero())
        interval = std::chrono::milliseconds(1);
    m_repeating = true;
    m_interval = interval;
    m_tolerance = tolerance;
    m_task = std::move(task);
    schedule(m_loop.now() + interval);
}

void Timer::invalidate()
{
    if (m_pending) {
        m_loop.cancel(m_pending);
        m_pending = 0;
    }
    m_task = nullptr;
}

void Timer::schedule(TimePoint due)
{
    m_nextDue = due;
    auto delay = due - m_loop.now();
    m_pending = m_loop.postDelayed(delay, [this] { fired(); }, m_tolerance);
}

void Timer::fired()
{
    m_pending = 0;
    if (m_repeating) {
        TimePoint next = m_nextDue + m_interval;
        TimePoint now = m_loop.now();
        while (next <= now)
            next += m_interval;
        schedule(next);
        Task task = m_task;
        task();
        return;
    }
    Task task = std::move(m_task);
    m_task = nullptr;
    task();
}

} // namespace core
