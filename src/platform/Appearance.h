#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

enum class ColorScheme {
    Light,
    Dark,
};

// The desktop's colour-scheme setting as each place that keeps it reported it;
// nothing where that place gave no answer.
struct ColorSchemeReadings {
    // The freedesktop portal's "org.freedesktop.appearance" "color-scheme":
    // 0 no preference, 1 prefer dark, 2 prefer light.
    std::optional<std::uint32_t> portal;
    // GNOME's "org.gnome.desktop.interface" "color-scheme" ("default",
    // "prefer-dark" or "prefer-light"), when that schema is installed.
    std::optional<std::string> gnome;
};

// The portal's answer when it gave one, else GNOME's setting; light when
// neither answered or the answer is no preference.
ColorScheme colorSchemeFrom(const ColorSchemeReadings& readings);

// The desktop's light or dark appearance.
class Appearance {
public:
    virtual ~Appearance() = default;

    virtual ColorScheme colorScheme() const = 0;

    // Set by the owner: runs on the main loop after the desktop switched
    // between light and dark.
    std::function<void()> onChange;
};

} // namespace platform
