#pragma once

#include "platform/AlertSheets.h"

#include <deque>
#include <vector>

namespace platform::fake {

// Alerts answered from a script: each one shown takes the next scripted
// response at once, and an alert with an accessory also the next scripted
// texts; with no response scripted it waits for answer().
class FakeAlertSheets final : public AlertSheets {
public:
    // A response that stands for the person closing the alert (Escape or the
    // window's close button): the alert answers its close response.
    static constexpr int kClose = -1;

    void runSheet(const AlertRequest& request, Completion completion) override
    {
        runAnswerSheet(request, [completion = std::move(completion)](const AlertAnswer& answer) { completion(answer.response); });
    }
    void runAnswerSheet(const AlertRequest& request, AnswerCompletion completion) override
    {
        shown.push_back(request);
        if (script.empty()) {
            m_waiting.push_back({ std::move(completion), request.accessory.has_value(), closeResponseOf(request) });
            return;
        }
        auto response = script.front();
        script.pop_front();
        if (response == kClose)
            response = closeResponseOf(request);
        completion(typedAnswer(response, request.accessory.has_value()));
    }

    bool isWaiting() const { return !m_waiting.empty(); }
    // The person answers the oldest alert still waiting; there must be one.
    void answer(int response)
    {
        auto waiting = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        waiting.completion(typedAnswer(response == kClose ? waiting.closeResponse : response, waiting.typed));
    }

    // The responses the next alerts get, in order.
    std::deque<int> script;
    // What the person types into the next alerts with an accessory, in order.
    struct Typed {
        std::string text;
        std::string field;
    };
    std::deque<Typed> typing;
    // Every alert shown, in order.
    std::vector<AlertRequest> shown;

private:
    struct Waiting {
        AnswerCompletion completion;
        bool typed = false;
        int closeResponse = kAlertFirstButton;
    };
    static int closeResponseOf(const AlertRequest& request)
    {
        auto last = kAlertFirstButton + (request.buttons.empty() ? 0 : static_cast<int>(request.buttons.size()) - 1);
        return request.closeResponse.value_or(last);
    }
    AlertAnswer typedAnswer(int response, bool typed)
    {
        AlertAnswer answer { response, {}, {} };
        if (typed && !typing.empty()) {
            answer.text = std::move(typing.front().text);
            answer.field = std::move(typing.front().field);
            typing.pop_front();
        }
        return answer;
    }
    std::vector<Waiting> m_waiting;
};

} // namespace platform::fake
