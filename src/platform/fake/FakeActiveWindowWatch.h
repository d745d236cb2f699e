#pragma once

#include "platform/ActiveWindowWatch.h"

#include <map>

namespace platform::fake {

// An active window that changes when the test says so.
class FakeActiveWindowWatch final : public ActiveWindowWatch {
public:
    Token addObserver(std::function<void()> observer) override
    {
        m_observers[++m_lastToken] = std::move(observer);
        return m_lastToken;
    }
    void removeObserver(Token token) override { m_observers.erase(token); }

    // Tells every observer, as the desktop would.
    void change()
    {
        auto observers = m_observers;
        for (auto& [token, observer] : observers)
            observer();
    }
    size_t observerCount() const { return m_observers.size(); }

private:
    std::map<Token, std::function<void()>> m_observers;
    Token m_lastToken = 0;
};

} // namespace platform::fake
