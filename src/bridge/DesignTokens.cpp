#include "bridge/DesignTokens.h"

#include "host/AppManifest.h"
#include "registry/Color.h"
#include "registry/Theme.h"
#include "registry/ThemeColors.h"
#include "registry/ThemeManager.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

namespace bridge {

namespace {

std::string alphaText(double alpha)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, alpha, std::chars_format::fixed);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::to_string(alpha);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string hexColor(std::string_view hex, double alpha = 1.0)
{
    return cssColor(registry::colorFromHex(hex, 1.0).withAlphaComponent(alpha));
}

} // namespace

std::string cssColor(const registry::Color& color)
{
    const auto& components = color.sRGB();
    if (!components)
        return "transparent";
    auto channel = [](double value) { return std::to_string(std::lround(value * 255)); };
    return "rgba(" + channel(components->red) + ", " + channel(components->green) + ", " + channel(components->blue)
        + ", " + alphaText(components->alpha) + ")";
}

std::string themeTokensCSS(const registry::ThemeColors& colors)
{
    bool dark = colors.isDark;
    std::vector<std::pair<std::string_view, std::string>> tokens {
        { "--zelk-bg-window", cssColor(colors.bgWindow) },
        { "--zelk-bg-elevated", cssColor(colors.bgElevated) },
        { "--zelk-bg-preview", cssColor(colors.bgPreview) },
        { "--zelk-row-hover", cssColor(colors.rowHover) },
        { "--zelk-row-selected", cssColor(colors.rowSelected) },
        { "--zelk-row-queued", cssColor(colors.rowSelected.withAlphaComponent(dark ? 0.35 : 0.55)) },
        { "--zelk-separator", cssColor(colors.separator) },
        { "--zelk-border", cssColor(colors.border) },
        { "--zelk-text-primary", cssColor(colors.textPrimary) },
        { "--zelk-text-secondary", cssColor(colors.textSecondary) },
        { "--zelk-text-tertiary", cssColor(colors.textTertiary) },
        { "--zelk-text-on-accent", cssColor(colors.textOnAccent) },
        { "--zelk-accent", cssColor(colors.accent) },
        { "--zelk-danger", cssColor(colors.danger) },
        { "--zelk-badge-bg", cssColor(colors.badgeBg) },
        { "--zelk-badge-text", cssColor(colors.badgeText) },
        { "--zelk-shadow", cssColor(colors.shadow) },
        { "--zelk-preview-frame", cssColor(colors.previewFrame) },
        { "--zelk-preview-frame-hover", cssColor(colors.previewFrameHover) },
        { "--zelk-preview-frame-input", cssColor(colors.previewFrameInput) },
        { "--zelk-preview-icon", cssColor(colors.previewFrameIconNormal) },
        { "--zelk-preview-icon-hover", cssColor(colors.previewFrameIconHover) },
        { "--zelk-action-pin", cssColor(colors.actionPin) },
        { "--zelk-action-edit", cssColor(colors.actionEdit) },
        { "--zelk-action-split", cssColor(colors.actionSplit) },
        { "--zelk-action-delete", cssColor(colors.actionDelete) },
        { "--zelk-action-delete-hover", cssColor(colors.actionDeleteHover) },
        { "--zelk-feedback-action", cssColor(colors.feedbackActionColor) },
        { "--zelk-filter-type-bg", hexColor("#3B82F6", dark ? 0.25 : 0.15) },
        { "--zelk-filter-type-text", hexColor(dark ? "#60A5FA" : "#2563EB") },
        { "--zelk-filter-source-bg", hexColor("#10B981", dark ? 0.25 : 0.15) },
        { "--zelk-filter-source-text", hexColor(dark ? "#34D399" : "#059669") },
        { "--zelk-autocomplete", hexColor(dark ? "#6B7280" : "#9CA3AF") },
        { "--zelk-space-xs", "4px" },
        { "--zelk-space-sm", "8px" },
        { "--zelk-space-md", "12px" },
        { "--zelk-space-lg", "16px" },
        { "--zelk-space-xl", "24px" },
        { "--zelk-space-xxl", "32px" },
        { "--zelk-row-height", "40px" },
        { "--zelk-search-height", "48px" },
        { "--zelk-radius-window", "12px" },
        { "--zelk-radius-row", "8px" },
        { "--zelk-font", R"(-apple-system, BlinkMacSystemFont, "SF Pro Text", sans-serif)" },
        { "--zelk-font-mono", R"(ui-monospace, "SF Mono", Menlo, monospace)" },
    };
    std::string css = ":root {";
    for (const auto& [name, value] : tokens) {
        css += ' ';
        css += name;
        css += ": ";
        css += value;
        css += ';';
    }
    css += " color-scheme: ";
    css += dark ? "dark" : "light";
    css += "; }";
    return css;
}

std::string designTokensCSS(const registry::ThemeColors& colors, double titleBarHeight)
{
    auto height = static_cast<long long>(std::trunc(titleBarHeight));
    return themeTokensCSS(colors) + " :root { --zelk-titlebar: " + std::to_string(height) + "px; --zelk-edit-room: 0px; }";
}

registry::ThemeColors appThemeColors(const host::AppManifest& manifest, const registry::ThemeManager& themes)
{
    if (auto theme = registry::themeFromName(manifest.theme())) {
        if (const registry::ThemeColors* palette = registry::paletteOf(*theme))
            return *palette;
    }
    return themes.currentThemeColors();
}

} // namespace bridge
