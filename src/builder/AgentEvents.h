#pragma once

#include <nlohmann/json_fwd.hpp>

namespace builder {

class AgentChat;

// One line of the agent's stream, parsed: chat progress, the conversation's
// id and size, the reply text, file changes, tokens and the result's error.
// Lines that are not objects or of no known type change nothing. Main thread.
void handleAgentEvent(AgentChat& chat, const nlohmann::json& event);

} // namespace builder
