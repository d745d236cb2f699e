#include "online/UsageTokens.h"

#include "core/JsonNumbers.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace online {

namespace {

long long integerMember(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end())
        return 0;
    return core::jsonInteger(*found).value_or(0);
}

} // namespace

void parseBuilderTokens(UsageTokens& tokens, const nlohmann::json& line)
{
    if (!line.is_object())
        return;
    auto usage = line.find("usage");
    if (usage == line.end() || !usage->is_object())
        return;
    tokens.input += integerMember(*usage, "input_tokens");
    tokens.output += integerMember(*usage, "output_tokens");
    tokens.cacheRead += integerMember(*usage, "cache_read_input_tokens");
    tokens.cacheWrite += integerMember(*usage, "cache_creation_input_tokens");
    auto cacheCreation = usage->find("cache_creation");
    if (cacheCreation != usage->end() && cacheCreation->is_object())
        tokens.cacheWrite1h += integerMember(*cacheCreation, "ephemeral_1h_input_tokens");
    tokens.turns += integerMember(line, "num_turns");
    // A table of models to objects, or nothing of it counts.
    auto models = line.find("modelUsage");
    if (models == line.end() || !models->is_object())
        return;
    for (const auto& counts : *models)
        if (!counts.is_object())
            return;
    for (const auto& [model, counts] : models->items())
        tokens.byModel[model] += integerMember(counts, "outputTokens");
}

nlohmann::json tokenProperties(const UsageTokens& tokens)
{
    constexpr size_t kModelLength = 60;
    nlohmann::json properties = {
        { "tokens_input", tokens.input },
        { "tokens_output", tokens.output },
        { "tokens_cache_read", tokens.cacheRead },
        { "tokens_cache_write", tokens.cacheWrite },
        { "tokens_cache_write_1h", tokens.cacheWrite1h },
        { "turns", tokens.turns },
    };
    const std::pair<const std::string, long long>* best = nullptr;
    for (const auto& entry : tokens.byModel)
        if (!best || entry.second > best->second)
            best = &entry;
    if (best)
        properties["model"] = registry::UnicodeText::prefix(best->first, kModelLength);
    return properties;
}

} // namespace online
