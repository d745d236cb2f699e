#pragma once

#include "platform/LocalAuthentication.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::fake {

// Keeps each request until the test answers it, as the person would.
class FakeLocalAuthentication final : public LocalAuthentication {
public:
    void confirmOwner(const std::string& reason, std::function<void(bool confirmed)> completion) override
    {
        reasons.push_back(reason);
        m_pending.push_back(std::move(completion));
    }

    // Acts like the person: answers every request that waits.
    void answer(bool confirmed)
    {
        auto pending = std::move(m_pending);
        m_pending.clear();
        for (auto& completion : pending)
            completion(confirmed);
    }
    bool isAsking() const { return !m_pending.empty(); }

    std::vector<std::string> reasons;

private:
    std::vector<std::function<void(bool)>> m_pending;
};

} // namespace platform::fake
