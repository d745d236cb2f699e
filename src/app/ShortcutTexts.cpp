#include "app/ShortcutTexts.h"

#include "host/WindowUtilities.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <utility>

namespace app {

namespace {

constexpr std::string_view kHoldPrefix = "hold:";
constexpr std::string_view kDoublePrefix = "double:";

// The names of hold and double-tap labels, as the desktop writes them. The
// names themselves in another case are no row.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kModifierLabels = { {
    { "ctrl", "Ctrl" },
    { "control", "Ctrl" },
    { "alt", "Alt" },
    { "option", "Alt" },
    { "opt", "Alt" },
    { "shift", "Shift" },
    { "cmd", "Ctrl" },
    { "command", "Ctrl" },
    { "fn", "Fn" },
    { "function", "Fn" },
    { "globe", "Fn" },
} };

std::optional<std::string_view> modifierLabel(std::string_view name)
{
    for (const auto& [rowName, symbol] : kModifierLabels)
        if (rowName == name)
            return symbol;
    return std::nullopt;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::optional<std::string> stringMember(const nlohmann::json& item, const char* key)
{
    if (!item.is_object())
        return std::nullopt;
    auto it = item.find(key);
    if (it == item.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

std::string lowerCasedShortcutText(std::string_view text)
{
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        std::string lowered(text);
        for (auto& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        return lowered;
    }
    std::unique_ptr<char, decltype(&g_free)> lowered(g_utf8_strdown(text.data(), static_cast<gssize>(text.size())), g_free);
    return lowered ? std::string(lowered.get()) : std::string(text);
}

nlohmann::json parseShortcutText(const std::string& text)
{
    if (startsWith(text, kHoldPrefix))
        return { { "hold", text.substr(kHoldPrefix.size()) } };
    if (startsWith(text, kDoublePrefix))
        return { { "doubleTap", text.substr(kDoublePrefix.size()) } };
    return { { "keys", text } };
}

std::optional<std::string> shortcutTextFromItem(const nlohmann::json& item)
{
    if (auto keys = stringMember(item, "keys"))
        return keys;
    if (auto hold = stringMember(item, "hold"))
        return std::string(kHoldPrefix) + lowerCasedShortcutText(*hold);
    if (auto doubleTap = stringMember(item, "doubleTap"))
        return std::string(kDoublePrefix) + lowerCasedShortcutText(*doubleTap);
    return std::nullopt;
}

std::string shortcutLabel(const std::string& text)
{
    if (startsWith(text, kHoldPrefix)) {
        auto symbol = modifierLabel(std::string_view(text).substr(kHoldPrefix.size()));
        return "Hold " + (symbol ? std::string(*symbol) : text);
    }
    if (startsWith(text, kDoublePrefix)) {
        auto symbol = modifierLabel(std::string_view(text).substr(kDoublePrefix.size()));
        std::string half = symbol ? std::string(*symbol) : text;
        return half + " " + half;
    }
    return host::keyChordLabel(text);
}

std::optional<std::string> shortcutRefusal(const std::string& text, const std::string& appDisplayName)
{
    if (text == "unknown")
        return appDisplayName + " can't use that key yet.";
    if (text == "hold:shift" || text == "double:shift")
        return std::string("Shift is for typing: hold or double-tap Fn, Alt or Ctrl instead.");
    return std::nullopt;
}

} // namespace app
