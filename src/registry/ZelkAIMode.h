#pragma once

#include <optional>
#include <string_view>

namespace registry {

// The builder engine the person chose.
enum class ZelkAIMode {
    SubscriptionClaude, // "subscription:claude": the person's own Claude Code
    Credits, // "zelkai_credits": the maker's account credits
    Prebuilt, // "prebuilt": no AI build
};

// User-defaults key of the mode (with ".trial" in a trial run).
inline constexpr const char* kAIModeKey = "ZelkAIMode";

std::string_view rawValue(ZelkAIMode mode);
std::optional<ZelkAIMode> aiModeFromRawValue(std::string_view raw);

// The stored mode; anything unknown or absent reads as SubscriptionClaude.
ZelkAIMode aiMode();
// Stores the mode; posts nothing.
void setAIMode(ZelkAIMode mode);

} // namespace registry
