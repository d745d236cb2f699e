#include "mainwindow/OpenKeys.h"

#include "host/WindowUtilities.h"
#include "platform/KeyNames.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace mainwindow {

namespace {

// The keys that, with Control alone, are standard shortcuts (copy, paste, quit…).
constexpr std::string_view kStandardShortcutLetters = "acxzfgnospwqhm,.?ejtbiu";

bool isFunctionKey(const std::string& key)
{
    return key.size() >= 2 && key[0] == 'f'
        && std::all_of(key.begin() + 1, key.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::vector<std::string> pieces(const std::string& text)
{
    std::vector<std::string> found;
    size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('+', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start) {
            std::string piece = text.substr(start, end - start);
            std::transform(piece.begin(), piece.end(), piece.begin(), [](unsigned char c) { return std::tolower(c); });
            found.push_back(std::move(piece));
        }
        start = end + 1;
    }
    return found;
}

} // namespace

std::string comparableShortcutLabel(const std::string& label)
{
    // Labels already name Control once, however the text named it.
    return label;
}

std::optional<std::string> openKeysProblem(const std::string& text, const std::string& displayName,
    const std::vector<OtherOpenShortcut>& otherApps)
{
    auto label = host::keyChordLabel(text);
    auto parts = pieces(text);
    std::string key = parts.empty() ? std::string() : parts.back();
    bool functionKey = isFunctionKey(key);

    if (!platform::keyCodeNamed(key))
        return displayName + " can't use that key yet.";
    bool withCommandKey = std::any_of(parts.begin(), parts.end(), [](const std::string& part) {
        auto modifier = platform::modifierNamed(part);
        return modifier == platform::Modifier::Control || modifier == platform::Modifier::Alt;
    });
    if (!functionKey && !withCommandKey)
        return std::string("Use Ctrl or Alt with it, so typing doesn't open the app.");

    auto comparable = comparableShortcutLabel(label);
    auto editKeys = host::keyChordLabel("cmd+k");
    if (comparable == comparableShortcutLabel(editKeys))
        return editKeys + " opens " + displayName + " from any app's window.";
    if (parts.size() == 2 && platform::modifierNamed(parts.front()) == platform::Modifier::Control
        && key.size() == 1 && kStandardShortcutLetters.find(key[0]) != std::string_view::npos)
        return label + " is a standard shortcut. Try adding Alt.";
    for (const auto& other : otherApps)
        if (comparableShortcutLabel(other.label) == comparable)
            return label + " already opens " + other.appName + ".";
    return std::nullopt;
}

} // namespace mainwindow
