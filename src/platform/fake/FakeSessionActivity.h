#pragma once

#include "platform/SessionActivity.h"

#include <map>

namespace platform::fake {

// A person whose idle time the test sets, and a computer that sleeps and
// wakes when the test says so.
class FakeSessionActivity final : public SessionActivity {
public:
    std::optional<double> secondsSinceLastInput() override { return idleSeconds; }
    Token addSleepObserver(std::function<void(Power)> observer) override
    {
        m_observers[++m_lastToken] = std::move(observer);
        return m_lastToken;
    }
    void removeSleepObserver(Token token) override { m_observers.erase(token); }

    // Tells every observer, as the desktop would.
    void sleep() { tell(Power::WillSleep); }
    void wake() { tell(Power::DidWake); }
    size_t observerCount() const { return m_observers.size(); }

    std::optional<double> idleSeconds = 0;

private:
    void tell(Power power)
    {
        auto observers = m_observers;
        for (auto& [token, observer] : observers)
            observer(power);
    }

    std::map<Token, std::function<void(Power)>> m_observers;
    Token m_lastToken = 0;
};

} // namespace platform::fake
