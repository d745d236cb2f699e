#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace registry {

// The person's choice of colours: `System` follows the desktop's light or dark
// appearance, the others are fixed palettes.
enum class Theme {
    System,
    Light,
    Dark,
    Dracula,
    SolarizedLight,
};

inline constexpr std::array<Theme, 5> kAllThemes { Theme::System, Theme::Light, Theme::Dark, Theme::Dracula, Theme::SolarizedLight };

// The stored name: "system", "light", "dark", "dracula" or "solarizedLight".
std::string_view themeName(Theme theme);
// Exact, case-sensitive; nothing for any other text.
std::optional<Theme> themeFromName(std::string_view name);

} // namespace registry
