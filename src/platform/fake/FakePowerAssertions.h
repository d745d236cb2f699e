#pragma once

#include "platform/PowerAssertions.h"

#include <map>

namespace platform::fake {

// Assertions held in memory, by number; `refuse` makes holding fail.
class FakePowerAssertions final : public PowerAssertions {
public:
    std::optional<std::uint32_t> holdIdleSleep(const std::string& name) override
    {
        if (refuse)
            return std::nullopt;
        held[++m_last] = name;
        return m_last;
    }
    void release(std::uint32_t assertion) override { held.erase(assertion); }

    std::map<std::uint32_t, std::string> held;
    bool refuse = false;

private:
    std::uint32_t m_last = 0;
};

} // namespace platform::fake
