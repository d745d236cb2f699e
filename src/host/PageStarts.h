#pragma once

#include "core/WeakPtr.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>

namespace core {
class Environment;
}

namespace host {

// The loads of apps' pages, a few at a time. Every app starts its pages at
// once when the program starts; started all together, fifty new web
// processes share the machine and none gets to ready() within its time. A
// load waits here for a turn (loads of pages that show themselves once ready
// first) and holds it until its page is ready, is replaced by the default
// page or is given up, so that its ready time measures the page and not the
// loads in front of it. Pages on screen never wait here; while one loads, no
// waiting load gets a turn. Main thread only.
class PageStarts {
public:
    static constexpr std::size_t kAtOnce = 2;
    using Turn = std::uint64_t;
    enum class Priority { Shown, Hidden };

    explicit PageStarts(core::Environment& environment);
    PageStarts(const PageStarts&) = delete;
    PageStarts& operator=(const PageStarts&) = delete;
    static PageStarts& shared();

    // Runs `start` as soon as fewer than kAtOnce loads hold a turn: at once
    // when there is room. The turn is held from then until `finish`.
    Turn request(Priority priority, std::function<void()> start);
    // A load the person waits for, of a page on screen: it runs at once,
    // outside the turns, and until it finishes the loads that wait go on
    // waiting (the running ones go on), so that no new web process slows it.
    Turn holdBack();
    // The load is over, or no longer wanted (also before its turn came).
    void finish(Turn turn);

    std::size_t running() const { return m_running.size(); }
    std::size_t waiting() const { return m_waiting.size(); }
    core::WeakPtr<PageStarts> weakPtr() { return m_weakFactory.makeWeakPtr(); }

private:
    struct Waiting {
        Turn turn;
        Priority priority;
        std::function<void()> start;
    };
    void startWaiting();
    void enqueue(Waiting waiting);

    std::set<Turn> m_running;
    std::set<Turn> m_holdingBack;
    std::deque<Waiting> m_waiting;
    Turn m_nextTurn = 1;
    core::WeakPtrFactory<PageStarts> m_weakFactory { this };
};

} // namespace host
