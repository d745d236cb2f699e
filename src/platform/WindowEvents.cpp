#include "platform/WindowEvents.h"

#include <algorithm>

namespace platform {

WindowEvents::Token WindowEvents::addObserver(Observer observer)
{
    Token token = m_nextToken++;
    m_entries.push_back({ token, std::make_shared<Observer>(std::move(observer)) });
    return token;
}

void WindowEvents::removeObserver(Token token)
{
    std::erase_if(m_entries, [token](const Entry& entry) { return entry.token == token; });
}

void WindowEvents::post(Window& window, WindowEvent event)
{
    auto entries = m_entries;
    for (const auto& entry : entries) {
        bool stillObserving = std::any_of(m_entries.begin(), m_entries.end(),
            [&entry](const Entry& current) { return current.token == entry.token; });
        if (stillObserving && *entry.observer)
            (*entry.observer)(window, event);
    }
}

} // namespace platform
