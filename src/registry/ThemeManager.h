#pragma once

#include "core/WeakPtr.h"
#include "platform/Appearance.h"
#include "registry/Theme.h"
#include "registry/ThemeColors.h"

#include <optional>
#include <string>

namespace core {
class Environment;
class EventLoop;
class NotificationCenter;
class UserDefaults;
} // namespace core

namespace registry {

// Posted, object null, when the colours may have changed: after a theme is
// selected, and 0.3 s after the desktop switches between light and dark while
// the theme follows it. The name is the same in every variant.
inline constexpr const char* kThemeManagerDidChange = "ThemeManagerDidChange";

// The person's theme and the colours that apply now. Main thread only.
class ThemeManager {
public:
    // Starts following the desktop's appearance.
    explicit ThemeManager(core::Environment& environment);
    ThemeManager(core::Environment& environment, platform::Appearance& appearance);
    ThemeManager(const ThemeManager&) = delete;
    ThemeManager& operator=(const ThemeManager&) = delete;

    // The one of the current environment, made on first use.
    static ThemeManager& shared();

    // "app_theme": the chosen theme's name. Shared by trial and normal runs.
    const std::string& defaultsKey() const { return m_defaultsKey; }

    // The stored theme; `System` when none is stored or the name is no theme's.
    Theme theme() const;
    // Stores the choice and, when it differs from the stored theme, posts kThemeManagerDidChange.
    void selectTheme(Theme theme);

    // `appearance` stands for the desktop's when not given.
    ThemeColors currentThemeColors(std::optional<platform::ColorScheme> appearance = std::nullopt) const;
    bool themeIsDark(std::optional<platform::ColorScheme> appearance = std::nullopt) const;

private:
    void appearanceDidChange();

    core::EventLoop& m_loop;
    core::UserDefaults& m_defaults;
    core::NotificationCenter& m_notifications;
    platform::Appearance& m_appearance;
    std::string m_defaultsKey = "app_theme";
    core::WeakPtrFactory<ThemeManager> m_weakFactory { this };
};

} // namespace registry
