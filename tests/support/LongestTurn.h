#pragma once

#include <chrono>
#include <ctime>

namespace test {

// The most CPU time the loop's thread spent between two looks at a waiting
// condition: a long one is a task that held the loop. CPU time of the thread,
// not wall time, so a loaded machine that leaves the thread waiting for a
// core does not count.
class LongestTurn {
public:
    LongestTurn() : m_last(threadTime()) { }

    // Called at each look.
    void look()
    {
        auto now = threadTime();
        if (now - m_last > m_longest)
            m_longest = now - m_last;
        m_last = now;
    }
    std::chrono::milliseconds longest() const { return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest); }

private:
    static std::chrono::nanoseconds threadTime()
    {
        timespec time {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    }

    std::chrono::nanoseconds m_last;
    std::chrono::nanoseconds m_longest { 0 };
};

} // namespace test
