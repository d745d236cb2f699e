#pragma once

#include "online/UsageTokens.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace builder {

class RunFiles;

// The run fields an agent turn writes, kept by the window with the rest of its run.
struct AgentTurnFields {
    // The latest reply text of the request, trimmed.
    std::optional<std::string> lastText;
    // The `result` of a result line flagged as an error.
    std::optional<std::string> resultError;
    // The turn wrote files, or it is a fix turn.
    bool turnChanges = false;
    online::UsageTokens usageTokens;
    // The steps of the request: [icon, label] or [icon, text, "note"].
    std::vector<std::vector<std::string>> turnSteps;
};

// The window an agent turn reports to: its chat page and its run.
class AgentChat {
public:
    virtual ~AgentChat() = default;
    virtual AgentTurnFields& agentTurn() = 0;
    // chat.<method>(arguments…), dropped for a turn's calls while the window
    // views another app's conversation.
    virtual void sendChatUnlessViewing(std::string_view method, const nlohmann::json& arguments) = 0;
    // Keeps the step unless it repeats the last label, and shows it.
    virtual void pushStep(const std::string& icon, const std::string& label) = 0;
    // Where the agent conversation's id and size are kept.
    virtual RunFiles runFiles() const = 0;
};

} // namespace builder
