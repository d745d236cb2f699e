#pragma once

#include "platform/PowerAssertions.h"

#include <map>
#include <set>

namespace platform::fake {

// Assertions held in memory, by number; `refuse` makes holding fail.
class FakePowerAssertions final : public PowerAssertions {
public:
    std::optional<std::uint32_t> holdIdleSleep(const std::string& name) override { return hold(name, false); }
    std::optional<std::uint32_t> holdDisplaySleep(const std::string& name) override { return hold(name, true); }
    void release(std::uint32_t assertion) override
    {
        held.erase(assertion);
        display.erase(assertion);
    }

    // Number → reason of every held assertion; the numbers of those that keep the screen on.
    std::map<std::uint32_t, std::string> held;
    std::set<std::uint32_t> display;
    bool refuse = false;

private:
    std::optional<std::uint32_t> hold(const std::string& name, bool screen)
    {
        if (refuse)
            return std::nullopt;
        held[++m_last] = name;
        if (screen)
            display.insert(m_last);
        return m_last;
    }

    std::uint32_t m_last = 0;
};

} // namespace platform::fake
