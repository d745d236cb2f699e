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
    Token addLockObserver(std::function<void(ScreenLock)> observer) override
    {
        m_lockObservers[++m_lastToken] = std::move(observer);
        return m_lastToken;
    }
    void removeLockObserver(Token token) override { m_lockObservers.erase(token); }

    // Tells every observer, as the desktop would.
    void sleep() { tell(Power::WillSleep); }
    void wake() { tell(Power::DidWake); }
    size_t observerCount() const { return m_observers.size(); }
    void lock() { tellLock(ScreenLock::Locked); }
    void unlock() { tellLock(ScreenLock::Unlocked); }
    size_t lockObserverCount() const { return m_lockObservers.size(); }

    std::optional<double> idleSeconds = 0;

private:
    void tell(Power power)
    {
        auto observers = m_observers;
        for (auto& [token, observer] : observers)
            observer(power);
    }

    void tellLock(ScreenLock state)
    {
        auto observers = m_lockObservers;
        for (auto& [token, observer] : observers)
            observer(state);
    }

    std::map<Token, std::function<void(Power)>> m_observers;
    std::map<Token, std::function<void(ScreenLock)>> m_lockObservers;
    Token m_lastToken = 0;
};

} // namespace platform::fake
