#pragma once

// What every benchmark program needs: running the loop to a condition, medians and clocks.

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Runs the loop until `done` holds or `limit` passes. The loop sleeps while it
// waits, as the program's does; a slow tick rechecks conditions no event
// announces (a process gone), and a timer wakes it at the limit.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(180))
{
    bool expired = false;
    guint timer = g_timeout_add(static_cast<guint>(limit.count()), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    if (!expired)
        g_source_remove(timer);
    return done();
}

// Lets the loop run for `time`, waking only for its own events (so a count of
// the program's wake-ups meanwhile holds none of ours).
inline void settle(std::chrono::milliseconds time)
{
    bool done = false;
    g_timeout_add(static_cast<guint>(time.count()), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &done);
    while (!done)
        g_main_context_iteration(nullptr, TRUE);
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace bench
