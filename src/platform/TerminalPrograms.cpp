#include "platform/TerminalPrograms.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace platform {

namespace {

// Window classes and instances, in lower case.
constexpr std::array<std::string_view, 6> kSelectionTerminals { "xterm", "uxterm", "urxvt", "rxvt", "rxvt-unicode", "urxvtc" };
constexpr std::array<std::string_view, 26> kTerminals {
    "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "kgx", "org.gnome.console", "konsole", "org.kde.konsole",
    "foot", "footclient", "kitty", "alacritty", "tilix", "com.gexperts.tilix", "terminator", "xfce4-terminal", "lxterminal",
    "mate-terminal", "qterminal", "terminology", "sakura", "guake", "tilda", "wezterm", "org.wezfurlong.wezterm", "st",
    "st-256color",
};

std::string lower(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

template<std::size_t N>
bool named(const std::vector<std::string>& windowClass, const std::array<std::string_view, N>& names)
{
    return std::any_of(windowClass.begin(), windowClass.end(), [&](const std::string& name) {
        return std::find(names.begin(), names.end(), lower(name)) != names.end();
    });
}

} // namespace

PasteKeys TerminalPrograms::pasteKeysFor(const std::vector<std::string>& windowClass, const std::vector<std::string>& categories)
{
    if (named(windowClass, kSelectionTerminals))
        return PasteKeys::ShiftInsert;
    if (named(windowClass, kTerminals) || std::find(categories.begin(), categories.end(), "TerminalEmulator") != categories.end())
        return PasteKeys::ControlShiftV;
    return PasteKeys::ControlV;
}

} // namespace platform
