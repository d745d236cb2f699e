#include "builder/AgentEvents.h"

#include "builder/AgentChat.h"
#include "builder/RunFiles.h"
#include "builder/ToolStepWords.h"
#include "core/JsonNumbers.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace builder {

namespace {

using nlohmann::json;

constexpr const char* kThinkingBlock = "thinking";

// The member when it has the wanted type; a member of another type is absent.
const json* member(const json& object, const char* key, json::value_t type)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    if (found == object.end() || found->type() != type)
        return nullptr;
    return &*found;
}

const std::string* stringMember(const json& object, const char* key)
{
    auto* value = member(object, key, json::value_t::string);
    return value ? value->get_ptr<const std::string*>() : nullptr;
}

void saveSessionID(AgentChat& chat, const json& event)
{
    if (auto* id = stringMember(event, "session_id"))
        chat.runFiles().setSessionID(*id);
}

long long integerMember(const json& object, const char* key)
{
    auto found = object.find(key);
    return found == object.end() ? 0 : core::jsonInteger(*found).value_or(0);
}

void handleAssistant(AgentChat& chat, const json& event)
{
    static const json kNoMessage = json::object();
    const json* message = member(event, "message", json::value_t::object);
    if (!message)
        message = &kNoMessage;

    if (auto* usage = member(*message, "usage", json::value_t::object)) {
        long long size = integerMember(*usage, "input_tokens") + integerMember(*usage, "cache_read_input_tokens")
            + integerMember(*usage, "cache_creation_input_tokens");
        chat.runFiles().saveSessionMeta(size);
    }

    auto* content = member(*message, "content", json::value_t::array);
    if (!content)
        return;
    auto& turn = chat.agentTurn();
    for (const auto& block : *content) {
        auto* type = stringMember(block, "type");
        if (!type)
            continue;
        if (*type == "text") {
            auto* text = stringMember(block, "text");
            if (!text)
                continue;
            auto trimmed = registry::UnicodeText::trimmed(*text);
            if (trimmed.empty())
                continue;
            turn.lastText = trimmed;
            chat.sendChatUnlessViewing("note", json::array({ trimmed }));
            turn.turnSteps.push_back({ "message-square", std::move(trimmed), "note" });
        } else if (*type == kThinkingBlock) {
            chat.pushStep("brain", "Thinking");
        } else if (*type == "tool_use") {
            std::optional<std::string> name;
            if (auto* text = stringMember(block, "name"))
                name = *text;
            if (name == "Write" || name == "Edit" || name == "mcp__app__add_piece")
                turn.turnChanges = true;
            static const json kNoInput;
            auto* input = member(block, "input", json::value_t::object);
            auto words = toolStepWords(name, input ? *input : kNoInput);
            chat.pushStep(words.icon, words.label);
        }
    }
}

void handleResult(AgentChat& chat, const json& event)
{
    saveSessionID(chat, event);
    auto& turn = chat.agentTurn();
    online::parseBuilderTokens(turn.usageTokens, event);
    auto* isError = member(event, "is_error", json::value_t::boolean);
    auto* result = stringMember(event, "result");
    if (isError && isError->get<bool>() && result)
        turn.resultError = *result;
}

} // namespace

void handleAgentEvent(AgentChat& chat, const json& event)
{
    auto* type = stringMember(event, "type");
    if (!type)
        return;
    if (*type == "system")
        saveSessionID(chat, event);
    else if (*type == "assistant")
        handleAssistant(chat, event);
    else if (*type == "user")
        chat.sendChatUnlessViewing("live", json::array({ "brain", "Thinking" }));
    else if (*type == "result")
        handleResult(chat, event);
}

} // namespace builder
