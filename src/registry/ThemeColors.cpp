#include "registry/ThemeColors.h"

namespace registry {

namespace {

Color hex(std::string_view text) { return colorFromHex(text, 1.0); }
Color hex(std::string_view text, double alpha) { return hex(text).withAlphaComponent(alpha); }

// The light and dark palettes frame their previews alike.
struct PreviewFrameColors {
    Color frame = hex("#2C2C2B");
    Color hover = hex("#3D3D3C");
    Color input = hex("#454544");
    Color iconNormal = hex("#A0A0A0");
    Color iconHover = hex("#FFFFFF");
};

const PreviewFrameColors& sharedPreviewFrame()
{
    static const PreviewFrameColors colors;
    return colors;
}

} // namespace

const ThemeColors& lightPalette()
{
    static const ThemeColors palette = [] {
        const auto& frame = sharedPreviewFrame();
        return ThemeColors {
            .isDark = false,
            .bgWindow = hex("#FAFAFA"),
            .bgElevated = hex("#FFFFFF"),
            .bgPreview = hex("#FAFAFA"),
            .rowHover = hex("#F1F5F9"),
            .rowSelected = hex("#E2E2E2"),
            .separator = hex("#E7E7E5"),
            .border = hex("#E7E7E5"),
            .textPrimary = hex("#1F1F1E"),
            .textSecondary = hex("#888888"),
            .textTertiary = hex("#8A92A1"),
            .textOnAccent = Color::white(),
            .accent = hex("#2F6BFF"),
            .danger = hex("#D12C2C"),
            .badgeBg = hex("#2C2C2B"),
            .badgeText = hex("#F0EFED"),
            .shadow = Color::black().withAlphaComponent(0.18),
            .previewFrame = frame.frame,
            .previewFrameHover = frame.hover,
            .previewFrameInput = frame.input,
            .previewFrameIconNormal = frame.iconNormal,
            .previewFrameIconHover = frame.iconHover,
            .actionPin = hex("#A0A0A0"),
            .actionDelete = hex("#FF5A5A"),
            .actionDeleteHover = hex("#FF5A5A", 0.15),
            .actionEdit = hex("#A0A0A0"),
            .actionSplit = hex("#A0A0A0"),
            .feedbackActionColor = hex("#3B82F6"),
        };
    }();
    return palette;
}

const ThemeColors& darkPalette()
{
    static const ThemeColors palette = [] {
        const auto& frame = sharedPreviewFrame();
        return ThemeColors {
            .isDark = true,
            .bgWindow = hex("#2C2C2B"),
            .bgElevated = hex("#2C2C2B"),
            .bgPreview = hex("#2B2E35"),
            .rowHover = hex("#2B2E35"),
            .rowSelected = hex("#223A66"),
            .separator = hex("#3D3D3C"),
            .border = hex("#3D3D3C"),
            .textPrimary = hex("#F2F4F8"),
            .textSecondary = hex("#B7BECA"),
            .textTertiary = hex("#A0A8B8"),
            .textOnAccent = Color::white(),
            .accent = hex("#4D7DFF"),
            .danger = hex("#FF5A5A"),
            .badgeBg = hex("#2B2E35"),
            .badgeText = hex("#B7BECA"),
            .shadow = Color::black().withAlphaComponent(0.35),
            .previewFrame = frame.frame,
            .previewFrameHover = frame.hover,
            .previewFrameInput = frame.input,
            .previewFrameIconNormal = frame.iconNormal,
            .previewFrameIconHover = frame.iconHover,
            .actionPin = hex("#A0A0A0"),
            .actionDelete = hex("#FF5A5A"),
            .actionDeleteHover = hex("#FF5A5A", 0.15),
            .actionEdit = hex("#A0A0A0"),
            .actionSplit = hex("#A0A0A0"),
            .feedbackActionColor = hex("#3B82F6"),
        };
    }();
    return palette;
}

const ThemeColors& draculaPalette()
{
    static const ThemeColors palette {
        .isDark = true,
        .bgWindow = hex("#282A36"),
        .bgElevated = hex("#343746"),
        .bgPreview = hex("#343746"),
        .rowHover = hex("#44475A"),
        .rowSelected = hex("#44475A"),
        .separator = hex("#44475A"),
        .border = hex("#44475A"),
        .textPrimary = hex("#F8F8F2"),
        .textSecondary = hex("#6272A4"),
        .textTertiary = hex("#6272A4"),
        .textOnAccent = hex("#F8F8F2"),
        .accent = hex("#BD93F9"),
        .danger = hex("#FF5555"),
        .badgeBg = hex("#44475A"),
        .badgeText = hex("#F8F8F2"),
        .shadow = Color::black().withAlphaComponent(0.40),
        .previewFrame = hex("#282A36"),
        .previewFrameHover = hex("#BD93F9", 0.15),
        .previewFrameInput = hex("#343746"),
        .previewFrameIconNormal = hex("#6272A4"),
        .previewFrameIconHover = hex("#F8F8F2"),
        .actionPin = hex("#BD93F9"),
        .actionDelete = hex("#FF79C6"),
        .actionDeleteHover = hex("#FF79C6", 0.15),
        .actionEdit = hex("#BD93F9"),
        .actionSplit = hex("#BD93F9"),
        .feedbackActionColor = hex("#FF79C6"),
    };
    return palette;
}

const ThemeColors& solarizedLightPalette()
{
    static const ThemeColors palette {
        .isDark = false,
        .bgWindow = hex("#FDF6E3"),
        .bgElevated = hex("#EEE8D5"),
        .bgPreview = hex("#EEE8D5"),
        .rowHover = hex("#EEE8D5"),
        .rowSelected = hex("#D3CBB8"),
        .separator = hex("#EEE8D5"),
        .border = hex("#93A1A1"),
        .textPrimary = hex("#657B83"),
        .textSecondary = hex("#93A1A1"),
        .textTertiary = hex("#93A1A1"),
        .textOnAccent = hex("#FDF6E3"),
        .accent = hex("#268BD2"),
        .danger = hex("#DC322F"),
        .badgeBg = hex("#073642"),
        .badgeText = hex("#FDF6E3"),
        .shadow = Color::black().withAlphaComponent(0.12),
        .previewFrame = hex("#073642"),
        .previewFrameHover = hex("#268BD2", 0.20),
        .previewFrameInput = hex("#002B36"),
        .previewFrameIconNormal = hex("#93A1A1"),
        .previewFrameIconHover = hex("#FDF6E3"),
        .actionPin = hex("#268BD2"),
        .actionDelete = hex("#DC322F"),
        .actionDeleteHover = hex("#DC322F", 0.15),
        .actionEdit = hex("#268BD2"),
        .actionSplit = hex("#268BD2"),
        .feedbackActionColor = hex("#268BD2"),
    };
    return palette;
}

const ThemeColors* paletteOf(Theme theme)
{
    switch (theme) {
    case Theme::System:
        return nullptr;
    case Theme::Light:
        return &lightPalette();
    case Theme::Dark:
        return &darkPalette();
    case Theme::Dracula:
        return &draculaPalette();
    case Theme::SolarizedLight:
        return &solarizedLightPalette();
    }
    return nullptr;
}

} // namespace registry
