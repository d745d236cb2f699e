#include "host/PageStarts.h"

#include "core/Environment.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace host {

PageStarts::PageStarts(core::Environment&)
{
}

PageStarts& PageStarts::shared()
{
    return core::env().shared<PageStarts>();
}

PageStarts::Turn PageStarts::request(Priority priority, std::function<void()> start, std::function<bool()> stepBack)
{
    Turn turn = m_nextTurn++;
    if (m_running.size() < kAtOnce && m_waiting.empty() && m_holdingBack.empty()) {
        m_running.emplace(turn, Load { priority, start, std::move(stepBack) });
        start();
        return turn;
    }
    enqueue(Waiting { turn, Load { priority, std::move(start), std::move(stepBack) } }, Place::Back);
    startWaiting();
    return turn;
}

void PageStarts::enqueue(Waiting waiting, Place place)
{
    // Shown pages go before hidden ones, each kind in the order asked, but
    // for loads that stepped back: they go before the others of their kind.
    auto hidden = std::find_if(m_waiting.begin(), m_waiting.end(), [](const Waiting& w) { return w.load.priority == Priority::Hidden; });
    auto position = waiting.load.priority == Priority::Hidden
        ? (place == Place::Front ? hidden : m_waiting.end())
        : (place == Place::Front ? m_waiting.begin() : hidden);
    m_waiting.insert(position, std::move(waiting));
}

PageStarts::Turn PageStarts::holdBack()
{
    Turn turn = m_nextTurn++;
    m_holdingBack.insert(turn);
    stepBackRunning();
    return turn;
}

void PageStarts::stepBackRunning()
{
    std::vector<Turn> turns;
    for (const auto& [turn, load] : m_running)
        if (load.stepBack)
            turns.push_back(turn);
    std::vector<Waiting> steppedBack;
    for (auto turn : turns) {
        auto running = m_running.find(turn);
        if (running == m_running.end())
            continue;
        // Stepping back may stop a web process, whose end the owner hears of at once.
        auto stepBack = running->second.stepBack;
        if (!stepBack())
            continue;
        running = m_running.find(turn);
        if (running == m_running.end())
            continue;
        steppedBack.push_back(Waiting { turn, std::move(running->second) });
        m_running.erase(running);
    }
    // Each goes to the front of its kind: the last first, so they keep their order.
    for (auto waiting = steppedBack.rbegin(); waiting != steppedBack.rend(); ++waiting)
        enqueue(std::move(*waiting), Place::Front);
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
        m_running.emplace(next.turn, next.load);
        // A start may finish its own turn or ask for another one.
        next.load.start();
    }
}

} // namespace host
