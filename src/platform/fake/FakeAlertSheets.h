#pragma once

#include "platform/AlertSheets.h"

#include <deque>
#include <vector>

namespace platform::fake {

// Alerts answered from a script: each one shown takes the next scripted
// response at once; with none scripted it waits for answer().
class FakeAlertSheets final : public AlertSheets {
public:
    void runSheet(const AlertRequest& request, Completion completion) override
    {
        shown.push_back(request);
        if (script.empty()) {
            m_waiting.push_back(std::move(completion));
            return;
        }
        auto response = script.front();
        script.pop_front();
        completion(response);
    }

    bool isWaiting() const { return !m_waiting.empty(); }
    // The person answers the oldest alert still waiting; there must be one.
    void answer(int response)
    {
        auto completion = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        completion(response);
    }

    // The responses the next alerts get, in order.
    std::deque<int> script;
    // Every alert shown, in order.
    std::vector<AlertRequest> shown;

private:
    std::vector<Completion> m_waiting;
};

} // namespace platform::fake
