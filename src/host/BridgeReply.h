#pragma once

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace core {
class EventLoop;
}

namespace host {

// Settles one page call exactly once: with a result (a null pointer gives the
// page no value) or, when `error` is set, with that sentence. A reply made
// for a page also takes a result already written as JSON text, which a worker
// can write for a large answer.
class BridgeReply {
public:
    using Answer = std::function<void(const nlohmann::json* result, const std::string* error)>;
    using AnswerText = std::function<void(std::string valueJSON)>;

    BridgeReply() = default;
    BridgeReply(std::nullptr_t) { }
    template<typename Function>
        requires(!std::same_as<std::remove_cvref_t<Function>, BridgeReply>
            && std::is_invocable_v<Function&, const nlohmann::json*, const std::string*>)
    BridgeReply(Function answer)
        : m_answer(std::move(answer))
    {
    }
    BridgeReply(Answer answer, AnswerText answerText)
        : m_answer(std::move(answer))
        , m_answerText(std::move(answerText))
    {
    }

    void operator()(const nlohmann::json* result, const std::string* error) const { m_answer(result, error); }
    explicit operator bool() const { return bool(m_answer); }

    // Settles with a result written as JSON text: handed on as it is when the
    // reply takes text, else parsed here (a reply for code, not a page).
    // Taken by value: a large answer is moved through, never copied.
    void resolveJSONText(std::string valueJSON) const;

private:
    Answer m_answer;
    AnswerText m_answerText;
};

// Runs `build` on a worker of the global user-initiated queue with a reply of
// its own, for an answer that takes long to make (megabytes to read, parse or
// write out). What it answers reaches `reply` on `mainLoop`, a result written
// as JSON text there already. `build` must answer before it returns and touch
// nothing of the main thread's.
void replyFromWorker(core::EventLoop& mainLoop, BridgeReply reply, std::function<void(const BridgeReply&)> build);

} // namespace host
