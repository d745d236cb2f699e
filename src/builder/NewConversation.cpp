#include "builder/NewConversation.h"

#include "builder/RunFiles.h"
#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/ParseJson.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace builder {

namespace {

constexpr const char* kSessionMetaFile = "session-meta.json";
// A few numbers; anything larger is not the file this program wrote.
constexpr std::uint64_t kSessionMetaLimit = 64 * 1024;
constexpr const char* kRecapHeading = "(A new conversation with you, to keep it light. The app's files are exactly as they are "
                                      "now; read what you need. The last exchanges before this one:)";

struct ConversationFacts {
    double at = 0;
    long long context = 0;
};

// A missing, unreadable or odd file reads as a conversation never used.
ConversationFacts readFacts(const RunFiles& runFiles)
{
    ConversationFacts facts;
    auto text = core::readConfinedFile(runFiles.supportFolder(), kSessionMetaFile, kSessionMetaLimit);
    if (!text.has_value())
        return facts;
    auto json = core::parseJson(text.value());
    if (!json.has_value() || !json.value().is_object())
        return facts;
    const auto& object = json.value();
    if (auto at = object.find("at"); at != object.end() && at->is_number())
        facts.at = at->get<double>();
    if (auto context = object.find("context"); context != object.end() && context->is_number_integer())
        facts.context = context->get<long long>();
    return facts;
}

std::string recapLine(const RecapEntry& entry)
{
    auto text = entry.text;
    if (registry::UnicodeText::prefix(text, NewConversation::kRecapCharacters).size() < text.size())
        text = registry::UnicodeText::prefix(text, NewConversation::kRecapCharacters) + "…";
    std::replace(text.begin(), text.end(), '\n', ' ');
    return (entry.type == "user" ? "- The person: " : "- You: ") + text;
}

} // namespace

std::optional<std::string> NewConversation::newConversationNote(const RunFiles& runFiles, const std::vector<RecapEntry>& transcript)
{
    if (!runFiles.readSessionID())
        return std::nullopt;
    auto facts = readFacts(runFiles);
    double now = std::chrono::duration<double>(core::env().loop().wallNow().time_since_epoch()).count();
    if (now - facts.at <= kQuietSeconds && facts.context <= kLargestContext)
        return std::nullopt;
    runFiles.setSessionID(std::nullopt);
    return recap(transcript);
}

std::optional<std::string> NewConversation::recap(const std::vector<RecapEntry>& transcript)
{
    std::vector<const RecapEntry*> messages;
    for (const auto& entry : transcript)
        if (entry.type == "user" || entry.type == "zelk")
            messages.push_back(&entry);
    if (messages.empty())
        return std::nullopt;
    auto first = messages.size() > kRecapEntries ? messages.end() - kRecapEntries : messages.begin();
    std::string text = kRecapHeading;
    for (auto entry = first; entry != messages.end(); ++entry)
        text += "\n" + recapLine(**entry);
    return text;
}

} // namespace builder
