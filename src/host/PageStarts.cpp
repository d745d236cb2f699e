#include "host/PageStarts.h"

#include "core/Environment.h"

#include <algorithm>
#include <utility>

namespace host {

PageStarts::PageStarts(core::Environment&)
{
}

PageStarts& PageStarts::shared()
{
    return core::env().shared<PageStarts>();
}

PageStarts::Turn PageStarts::request(Priority priority, std::function<void()> start)
{
    Turn turn = m_nextTurn++;
    if (m_running.size() < kAtOnce && m_waiting.empty() && m_holdingBack.empty()) {
        m_running.insert(turn);
        start();
        return turn;
    }
    enqueue(Waiting { turn, priority, std::move(start) });
    startWaiting();
    return turn;
}

void PageStarts::enqueue(Waiting waiting)
{
    // Shown pages go before hidden ones, each kind in the order asked.
    auto place = waiting.priority == Priority::Hidden
        ? m_waiting.end()
        : std::find_if(m_waiting.begin(), m_waiting.end(), [](const Waiting& w) { return w.priority == Priority::Hidden; });
    m_waiting.insert(place, std::move(waiting));
}

PageStarts::Turn PageStarts::holdBack()
{
    Turn turn = m_nextTurn++;
    m_holdingBack.insert(turn);
    return turn;
}

void PageStarts::finish(Turn turn)
{
    if (m_running.erase(turn) || m_holdingBack.erase(turn)) {
        startWaiting();
        return;
    }
    auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(), [turn](const Waiting& w) { return w.turn == turn; });
    if (waiting != m_waiting.end())
        m_waiting.erase(waiting);
}

void PageStarts::startWaiting()
{
    while (m_running.size() < kAtOnce && !m_waiting.empty() && m_holdingBack.empty()) {
        auto next = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_running.insert(next.turn);
        // A start may finish its own turn or ask for another one.
        next.start();
    }
}

} // namespace host
