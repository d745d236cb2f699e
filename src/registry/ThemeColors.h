#pragma once

#include "registry/Color.h"
#include "registry/Theme.h"

namespace registry {

// The named colours of one palette, for native views and app pages alike.
struct ThemeColors {
    bool isDark;
    Color bgWindow;
    Color bgElevated;
    Color bgPreview;
    Color rowHover;
    Color rowSelected;
    Color separator;
    Color border;
    Color textPrimary;
    Color textSecondary;
    Color textTertiary;
    Color textOnAccent;
    Color accent;
    Color danger;
    Color badgeBg;
    Color badgeText;
    Color shadow;
    Color previewFrame;
    Color previewFrameHover;
    Color previewFrameInput;
    Color previewFrameIconNormal;
    Color previewFrameIconHover;
    Color actionPin;
    Color actionDelete;
    Color actionDeleteHover;
    Color actionEdit;
    Color actionSplit;
    Color feedbackActionColor;

    bool operator==(const ThemeColors&) const = default;
};

// The fixed palettes, each made once, on first use.
const ThemeColors& lightPalette();
const ThemeColors& darkPalette();
const ThemeColors& draculaPalette();
const ThemeColors& solarizedLightPalette();

// The fixed palette of a theme; null for `Theme::System`, whose palette depends on the appearance.
const ThemeColors* paletteOf(Theme theme);

} // namespace registry
