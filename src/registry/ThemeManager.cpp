#include "registry/ThemeManager.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace registry {

namespace {

constexpr std::chrono::milliseconds kAppearanceSettleDelay { 300 };

} // namespace

ThemeManager::ThemeManager(core::Environment& environment)
    : ThemeManager(environment, environment.platform().appearance())
{
}

ThemeManager::ThemeManager(core::Environment& environment, platform::Appearance& appearance)
    : m_loop(environment.loop())
    , m_defaults(environment.defaults())
    , m_notifications(environment.notifications())
    , m_appearance(appearance)
{
    m_appearance.onChange = [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->appearanceDidChange();
    };
}

ThemeManager& ThemeManager::shared()
{
    return core::env().shared<ThemeManager>();
}

Theme ThemeManager::theme() const
{
    auto name = m_defaults.string(m_defaultsKey);
    if (!name)
        return Theme::System;
    return themeFromName(*name).value_or(Theme::System);
}

void ThemeManager::selectTheme(Theme theme)
{
    Theme previous = this->theme();
    m_defaults.set(m_defaultsKey, std::string(themeName(theme)));
    if (theme != previous)
        m_notifications.post(kThemeManagerDidChange);
}

ThemeColors ThemeManager::currentThemeColors(std::optional<platform::ColorScheme> appearance) const
{
    Theme current = theme();
    if (const ThemeColors* palette = paletteOf(current))
        return *palette;
    return themeIsDark(appearance) ? darkPalette() : lightPalette();
}

bool ThemeManager::themeIsDark(std::optional<platform::ColorScheme> appearance) const
{
    switch (theme()) {
    case Theme::Dark:
    case Theme::Dracula:
        return true;
    case Theme::Light:
    case Theme::SolarizedLight:
        return false;
    case Theme::System:
        break;
    }
    return appearance.value_or(m_appearance.colorScheme()) == platform::ColorScheme::Dark;
}

void ThemeManager::appearanceDidChange()
{
    if (theme() != Theme::System)
        return;
    m_loop.postDelayed(kAppearanceSettleDelay, [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->m_notifications.post(kThemeManagerDidChange);
    });
}

} // namespace registry
