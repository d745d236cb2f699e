#pragma once

#include "core/Process.h"
#include "core/WeakPtr.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace builder {

class AgentChat;

// What the agent wrote to standard error: the newest part of it, and whether
// any of the phrases that decide how a failed turn ends was seen, however
// early. Bytes that are not UTF-8 are replaced, not dropped.
class AgentErrorText {
public:
    static constexpr size_t kTailLimit = 64 * 1024;
    // The phrases the end of a turn looks for.
    static constexpr std::array<std::string_view, 3> kMarkers { "credits have run out", "billing_error", "No conversation found" };

    void appendLine(std::string_view line);
    // The newest text, at most kTailLimit bytes, cut at a character.
    const std::string& text() const { return m_text; }
    // Whether the text ever held one of kMarkers.
    bool mentions(std::string_view marker) const;

private:
    std::string m_text;
    std::array<bool, kMarkers.size()> m_seen {};
};

struct AgentTurnEnd {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    AgentErrorText errors;
};

// The handlers that read a turn of the agent: each line of its output is
// parsed on the reading thread, and each that is a JSON object goes to
// `handleAgentEvent` of the chat on the main queue, in order, while the chat
// exists; then `ended` runs once, whether or not it still does.
core::ChildProcess::Handlers agentOutputHandlers(core::WeakPtr<AgentChat> chat, std::function<void(AgentTurnEnd)> ended);

} // namespace builder
