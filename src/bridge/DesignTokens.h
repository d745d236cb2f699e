#pragma once

#include <filesystem>
#include <string>

namespace registry {
class Color;
class ThemeManager;
struct ThemeColors;
} // namespace registry

namespace host {
class AppManifest;
}

namespace bridge {

// The design tokens of an app's pages: the theme block (the colours as
// `--zelk-*` custom properties, spacing, sizes, radii, fonts and the colour
// scheme) followed by the window block (title-bar height, edit room).
// `titleBarHeight` is in points; its fraction is dropped.
std::string designTokensCSS(const registry::ThemeColors& colors, double titleBarHeight);

// The colours of an app: the palette its manifest's "theme" names, else the
// program's current theme colours (also for "system", an unknown name or a
// manifest that cannot be read).
registry::ThemeColors appThemeColors(const host::AppManifest& manifest, const registry::ThemeManager& themes);

// The theme block alone: ":root { ... color-scheme: light; }".
std::string themeTokensCSS(const registry::ThemeColors& colors);

// "rgba(r, g, b, a)" with whole components and the shortest alpha that reads
// back the same ("1.0", "0.15"); "transparent" for a colour with no sRGB form.
std::string cssColor(const registry::Color& color);

} // namespace bridge
