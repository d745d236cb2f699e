#include "registry/Theme.h"

namespace registry {

std::string_view themeName(Theme theme)
{
    switch (theme) {
    case Theme::System:
        return "system";
    case Theme::Light:
        return "light";
    case Theme::Dark:
        return "dark";
    case Theme::Dracula:
        return "dracula";
    case Theme::SolarizedLight:
        return "solarizedLight";
    }
    return "system";
}

std::optional<Theme> themeFromName(std::string_view name)
{
    for (Theme theme : kAllThemes)
        if (themeName(theme) == name)
            return theme;
    return std::nullopt;
}

} // namespace registry
