#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace app {

// The one text form of an app shortcut: a key combination ("ctrl+option+k",
// names joined by "+"), "hold:" or "double:" and a modifier name, "none" for
// a shortcut switched off, or "unknown" for a key without a name.

// The item form: {"hold": rest} for "hold:…", {"doubleTap": rest} for
// "double:…", else {"keys": text}. Nothing is checked or lower-cased.
nlohmann::json parseShortcutText(const std::string& text);
// The text of an item: its "keys" unchanged, else "hold:" or "double:" and
// its "hold" or "doubleTap" lower-cased; none when it has no such string.
std::optional<std::string> shortcutTextFromItem(const nlohmann::json& item);
// What a person reads: "Hold Alt", "Ctrl Ctrl", "Ctrl+Shift+K".
std::string shortcutLabel(const std::string& text);
// Why a recorded text cannot be used, or none. `appDisplayName` names the program.
std::optional<std::string> shortcutRefusal(const std::string& text, const std::string& appDisplayName);

// Lower case as shortcut texts are compared (Unicode where the text is UTF-8).
std::string lowerCasedShortcutText(std::string_view text);

} // namespace app
