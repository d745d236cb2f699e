#include "host/BridgeReply.h"

#include "core/DispatchQueue.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace host {

void BridgeReply::resolveJSONText(std::string valueJSON) const
{
    if (m_answerText) {
        m_answerText(std::move(valueJSON));
        return;
    }
    auto value = nlohmann::json::parse(valueJSON, nullptr, false);
    if (value.is_discarded()) {
        const std::string sentence = "the answer could not be read";
        m_answer(nullptr, &sentence);
        return;
    }
    m_answer(&value, nullptr);
}

namespace {

// What a worker's reply was settled with.
struct Settled {
    std::optional<std::string> valueJSON;
    std::optional<std::string> error;
};

} // namespace

void replyFromWorker(core::EventLoop& mainLoop, BridgeReply reply, std::function<void(const BridgeReply&)> build)
{
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(
            mainLoop,
            [build = std::move(build)] {
                Settled settled;
                bool answered = false;
                build(BridgeReply([&](const nlohmann::json* result, const std::string* error) {
                    if (answered)
                        return;
                    answered = true;
                    if (error)
                        settled.error = *error;
                    else if (result)
                        settled.valueJSON = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                }));
                return settled;
            },
            [reply = std::move(reply)](Settled settled) {
                if (settled.error)
                    reply(nullptr, &*settled.error);
                else if (settled.valueJSON)
                    reply.resolveJSONText(std::move(*settled.valueJSON));
                else
                    reply(nullptr, nullptr);
            });
}

} // namespace host
