#include "builder/AgentOutput.h"

#include "builder/AgentChat.h"
#include "builder/AgentEvents.h"
#include "core/ParseJson.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace builder {

namespace {

std::string validUTF8(std::string_view text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::string(text);
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(valid);
    g_free(valid);
    return result;
}

} // namespace

void AgentErrorText::appendLine(std::string_view line)
{
    std::string text = validUTF8(line);
    for (size_t i = 0; i < kMarkers.size(); ++i)
        if (!m_seen[i] && text.find(kMarkers[i]) != std::string::npos)
            m_seen[i] = true;
    m_text += text;
    m_text += '\n';
    if (m_text.size() <= kTailLimit)
        return;
    size_t cut = m_text.size() - kTailLimit;
    // Not inside a character: continuation bytes are 10xxxxxx.
    while (cut < m_text.size() && (static_cast<unsigned char>(m_text[cut]) & 0xC0) == 0x80)
        ++cut;
    m_text.erase(0, cut);
}

bool AgentErrorText::mentions(std::string_view marker) const
{
    for (size_t i = 0; i < kMarkers.size(); ++i)
        if (kMarkers[i] == marker)
            return m_seen[i];
    return m_text.find(marker) != std::string::npos;
}

core::ChildProcess::Handlers agentOutputHandlers(core::WeakPtr<AgentChat> chat, std::function<void(AgentTurnEnd)> ended)
{
    auto errors = std::make_shared<AgentErrorText>();
    core::ChildProcess::Handlers handlers;
    // Parsed on the reading thread; only objects reach the main queue.
    handlers.prepareOutputLine = [chat](std::string line) -> core::Task {
        auto event = core::parseJson(line);
        if (!event.has_value() || !event.value().is_object())
            return nullptr;
        return [chat, event = std::move(event).value()] {
            if (auto* window = chat.get())
                handleAgentEvent(*window, event);
        };
    };
    handlers.standardErrorLine = [errors](const std::string& line) { errors->appendLine(line); };
    handlers.exited = [errors, ended = std::move(ended)](core::ProcessResult result) {
        ended(AgentTurnEnd { result.exitCode, result.signal, std::move(*errors) });
    };
    return handlers;
}

} // namespace builder
