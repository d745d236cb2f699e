#include "registry/ZelkAIMode.h"

#include "core/Environment.h"
#include "core/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <string>

namespace registry {

std::string_view rawValue(ZelkAIMode mode)
{
    switch (mode) {
    case ZelkAIMode::SubscriptionClaude:
        return "subscription:claude";
    case ZelkAIMode::Credits:
        return "zelkai_credits";
    case ZelkAIMode::Prebuilt:
        return "prebuilt";
    }
    return "subscription:claude";
}

std::optional<ZelkAIMode> aiModeFromRawValue(std::string_view raw)
{
    for (auto mode : { ZelkAIMode::SubscriptionClaude, ZelkAIMode::Credits, ZelkAIMode::Prebuilt })
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

ZelkAIMode aiMode()
{
    auto& defaults = core::env().defaults();
    auto stored = defaults.string(defaults.profileKey(kAIModeKey));
    if (!stored)
        return ZelkAIMode::SubscriptionClaude;
    return aiModeFromRawValue(*stored).value_or(ZelkAIMode::SubscriptionClaude);
}

void setAIMode(ZelkAIMode mode)
{
    auto& defaults = core::env().defaults();
    defaults.set(defaults.profileKey(kAIModeKey), std::string(rawValue(mode)));
}

} // namespace registry
