#include "bridge/DesignTokens.h"

#include "core/FileUtilities.h"
#include "host/AppManifest.h"
#include "platform/fake/FakeAppearance.h"
#include "registry/Color.h"
#include "registry/ThemeColors.h"
#include "registry/ThemeManager.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// The theme block of each palette, one line each.
const std::string kLightTokens = R"css(:root { --zelk-bg-window: rgba(250, 250, 250, 1.0); --zelk-bg-elevated: rgba(255, 255, 255, 1.0); --zelk-bg-preview: rgba(250, 250, 250, 1.0); --zelk-row-hover: rgba(241, 245, 249, 1.0); --zelk-row-selected: rgba(226, 226, 226, 1.0); --zelk-row-queued: rgba(226, 226, 226, 0.55); --zelk-separator: rgba(231, 231, 229, 1.0); --zelk-border: rgba(231, 231, 229, 1.0); --zelk-text-primary: rgba(31, 31, 30, 1.0); --zelk-text-secondary: rgba(136, 136, 136, 1.0); --zelk-text-tertiary: rgba(138, 146, 161, 1.0); --zelk-text-on-accent: rgba(255, 255, 255, 1.0); --zelk-accent: rgba(47, 107, 255, 1.0); --zelk-danger: rgba(209, 44, 44, 1.0); --zelk-badge-bg: rgba(44, 44, 43, 1.0); --zelk-badge-text: rgba(240, 239, 237, 1.0); --zelk-shadow: rgba(0, 0, 0, 0.18); --zelk-preview-frame: rgba(44, 44, 43, 1.0); --zelk-preview-frame-hover: rgba(61, 61, 60, 1.0); --zelk-preview-frame-input: rgba(69, 69, 68, 1.0); --zelk-preview-icon: rgba(160, 160, 160, 1.0); --zelk-preview-icon-hover: rgba(255, 255, 255, 1.0); --zelk-action-pin: rgba(160, 160, 160, 1.0); --zelk-action-edit: rgba(160, 160, 160, 1.0); --zelk-action-split: rgba(160, 160, 160, 1.0); --zelk-action-delete: rgba(255, 90, 90, 1.0); --zelk-action-delete-hover: rgba(255, 90, 90, 0.15); --zelk-feedback-action: rgba(59, 130, 246, 1.0); --zelk-filter-type-bg: rgba(59, 130, 246, 0.15); --zelk-filter-type-text: rgba(37, 99, 235, 1.0); --zelk-filter-source-bg: rgba(16, 185, 129, 0.15); --zelk-filter-source-text: rgba(5, 150, 105, 1.0); --zelk-autocomplete: rgba(156, 163, 175, 1.0); --zelk-space-xs: 4px; --zelk-space-sm: 8px; --zelk-space-md: 12px; --zelk-space-lg: 16px; --zelk-space-xl: 24px; --zelk-space-xxl: 32px; --zelk-row-height: 40px; --zelk-search-height: 48px; --zelk-radius-window: 12px; --zelk-radius-row: 8px; --zelk-font: -apple-system, BlinkMacSystemFont, "SF Pro Text", sans-serif; --zelk-font-mono: ui-monospace, "SF Mono", Menlo, monospace; color-scheme: light; })css";
const std::string kDarkTokens = R"css(:root { --zelk-bg-window: rgba(44, 44, 43, 1.0); --zelk-bg-elevated: rgba(44, 44, 43, 1.0); --zelk-bg-preview: rgba(43, 46, 53, 1.0); --zelk-row-hover: rgba(43, 46, 53, 1.0); --zelk-row-selected: rgba(34, 58, 102, 1.0); --zelk-row-queued: rgba(34, 58, 102, 0.35); --zelk-separator: rgba(61, 61, 60, 1.0); --zelk-border: rgba(61, 61, 60, 1.0); --zelk-text-primary: rgba(242, 244, 248, 1.0); --zelk-text-secondary: rgba(183, 190, 202, 1.0); --zelk-text-tertiary: rgba(160, 168, 184, 1.0); --zelk-text-on-accent: rgba(255, 255, 255, 1.0); --zelk-accent: rgba(77, 125, 255, 1.0); --zelk-danger: rgba(255, 90, 90, 1.0); --zelk-badge-bg: rgba(43, 46, 53, 1.0); --zelk-badge-text: rgba(183, 190, 202, 1.0); --zelk-shadow: rgba(0, 0, 0, 0.35); --zelk-preview-frame: rgba(44, 44, 43, 1.0); --zelk-preview-frame-hover: rgba(61, 61, 60, 1.0); --zelk-preview-frame-input: rgba(69, 69, 68, 1.0); --zelk-preview-icon: rgba(160, 160, 160, 1.0); --zelk-preview-icon-hover: rgba(255, 255, 255, 1.0); --zelk-action-pin: rgba(160, 160, 160, 1.0); --zelk-action-edit: rgba(160, 160, 160, 1.0); --zelk-action-split: rgba(160, 160, 160, 1.0); --zelk-action-delete: rgba(255, 90, 90, 1.0); --zelk-action-delete-hover: rgba(255, 90, 90, 0.15); --zelk-feedback-action: rgba(59, 130, 246, 1.0); --zelk-filter-type-bg: rgba(59, 130, 246, 0.25); --zelk-filter-type-text: rgba(96, 165, 250, 1.0); --zelk-filter-source-bg: rgba(16, 185, 129, 0.25); --zelk-filter-source-text: rgba(52, 211, 153, 1.0); --zelk-autocomplete: rgba(107, 114, 128, 1.0); --zelk-space-xs: 4px; --zelk-space-sm: 8px; --zelk-space-md: 12px; --zelk-space-lg: 16px; --zelk-space-xl: 24px; --zelk-space-xxl: 32px; --zelk-row-height: 40px; --zelk-search-height: 48px; --zelk-radius-window: 12px; --zelk-radius-row: 8px; --zelk-font: -apple-system, BlinkMacSystemFont, "SF Pro Text", sans-serif; --zelk-font-mono: ui-monospace, "SF Mono", Menlo, monospace; color-scheme: dark; })css";
const std::string kDraculaTokens = R"css(:root { --zelk-bg-window: rgba(40, 42, 54, 1.0); --zelk-bg-elevated: rgba(52, 55, 70, 1.0); --zelk-bg-preview: rgba(52, 55, 70, 1.0); --zelk-row-hover: rgba(68, 71, 90, 1.0); --zelk-row-selected: rgba(68, 71, 90, 1.0); --zelk-row-queued: rgba(68, 71, 90, 0.35); --zelk-separator: rgba(68, 71, 90, 1.0); --zelk-border: rgba(68, 71, 90, 1.0); --zelk-text-primary: rgba(248, 248, 242, 1.0); --zelk-text-secondary: rgba(98, 114, 164, 1.0); --zelk-text-tertiary: rgba(98, 114, 164, 1.0); --zelk-text-on-accent: rgba(248, 248, 242, 1.0); --zelk-accent: rgba(189, 147, 249, 1.0); --zelk-danger: rgba(255, 85, 85, 1.0); --zelk-badge-bg: rgba(68, 71, 90, 1.0); --zelk-badge-text: rgba(248, 248, 242, 1.0); --zelk-shadow: rgba(0, 0, 0, 0.4); --zelk-preview-frame: rgba(40, 42, 54, 1.0); --zelk-preview-frame-hover: rgba(189, 147, 249, 0.15); --zelk-preview-frame-input: rgba(52, 55, 70, 1.0); --zelk-preview-icon: rgba(98, 114, 164, 1.0); --zelk-preview-icon-hover: rgba(248, 248, 242, 1.0); --zelk-action-pin: rgba(189, 147, 249, 1.0); --zelk-action-edit: rgba(189, 147, 249, 1.0); --zelk-action-split: rgba(189, 147, 249, 1.0); --zelk-action-delete: rgba(255, 121, 198, 1.0); --zelk-action-delete-hover: rgba(255, 121, 198, 0.15); --zelk-feedback-action: rgba(255, 121, 198, 1.0); --zelk-filter-type-bg: rgba(59, 130, 246, 0.25); --zelk-filter-type-text: rgba(96, 165, 250, 1.0); --zelk-filter-source-bg: rgba(16, 185, 129, 0.25); --zelk-filter-source-text: rgba(52, 211, 153, 1.0); --zelk-autocomplete: rgba(107, 114, 128, 1.0); --zelk-space-xs: 4px; --zelk-space-sm: 8px; --zelk-space-md: 12px; --zelk-space-lg: 16px; --zelk-space-xl: 24px; --zelk-space-xxl: 32px; --zelk-row-height: 40px; --zelk-search-height: 48px; --zelk-radius-window: 12px; --zelk-radius-row: 8px; --zelk-font: -apple-system, BlinkMacSystemFont, "SF Pro Text", sans-serif; --zelk-font-mono: ui-monospace, "SF Mono", Menlo, monospace; color-scheme: dark; })css";
const std::string kSolarizedLightTokens = R"css(:root { --zelk-bg-window: rgba(253, 246, 227, 1.0); --zelk-bg-elevated: rgba(238, 232, 213, 1.0); --zelk-bg-preview: rgba(238, 232, 213, 1.0); --zelk-row-hover: rgba(238, 232, 213, 1.0); --zelk-row-selected: rgba(211, 203, 184, 1.0); --zelk-row-queued: rgba(211, 203, 184, 0.55); --zelk-separator: rgba(238, 232, 213, 1.0); --zelk-border: rgba(147, 161, 161, 1.0); --zelk-text-primary: rgba(101, 123, 131, 1.0); --zelk-text-secondary: rgba(147, 161, 161, 1.0); --zelk-text-tertiary: rgba(147, 161, 161, 1.0); --zelk-text-on-accent: rgba(253, 246, 227, 1.0); --zelk-accent: rgba(38, 139, 210, 1.0); --zelk-danger: rgba(220, 50, 47, 1.0); --zelk-badge-bg: rgba(7, 54, 66, 1.0); --zelk-badge-text: rgba(253, 246, 227, 1.0); --zelk-shadow: rgba(0, 0, 0, 0.12); --zelk-preview-frame: rgba(7, 54, 66, 1.0); --zelk-preview-frame-hover: rgba(38, 139, 210, 0.2); --zelk-preview-frame-input: rgba(0, 43, 54, 1.0); --zelk-preview-icon: rgba(147, 161, 161, 1.0); --zelk-preview-icon-hover: rgba(253, 246, 227, 1.0); --zelk-action-pin: rgba(38, 139, 210, 1.0); --zelk-action-edit: rgba(38, 139, 210, 1.0); --zelk-action-split: rgba(38, 139, 210, 1.0); --zelk-action-delete: rgba(220, 50, 47, 1.0); --zelk-action-delete-hover: rgba(220, 50, 47, 0.15); --zelk-feedback-action: rgba(38, 139, 210, 1.0); --zelk-filter-type-bg: rgba(59, 130, 246, 0.15); --zelk-filter-type-text: rgba(37, 99, 235, 1.0); --zelk-filter-source-bg: rgba(16, 185, 129, 0.15); --zelk-filter-source-text: rgba(5, 150, 105, 1.0); --zelk-autocomplete: rgba(156, 163, 175, 1.0); --zelk-space-xs: 4px; --zelk-space-sm: 8px; --zelk-space-md: 12px; --zelk-space-lg: 16px; --zelk-space-xl: 24px; --zelk-space-xxl: 32px; --zelk-row-height: 40px; --zelk-search-height: 48px; --zelk-radius-window: 12px; --zelk-radius-row: 8px; --zelk-font: -apple-system, BlinkMacSystemFont, "SF Pro Text", sans-serif; --zelk-font-mono: ui-monospace, "SF Mono", Menlo, monospace; color-scheme: light; })css";

const platform::ColorSchemeReadings kDesktopLight { 2u, std::nullopt };
const platform::ColorSchemeReadings kDesktopDark { 1u, std::nullopt };

std::string windowBlock(const char* height)
{
    return std::string(" :root { --zelk-titlebar: ") + height + "px; --zelk-edit-room: 0px; }";
}

struct DesignTokensTest : testing::Test {
    // Writes the app's manifest; nullopt leaves none.
    void writeManifest(const std::optional<std::string>& text)
    {
        std::filesystem::remove(manifest);
        if (text) {
            test::writeFile(manifest, *text);
        }
    }

    test::TestEnvironment env;
    platform::fake::FakeAppearance& appearance = env.platform.appearanceSettings;
    registry::ThemeManager& themes = registry::ThemeManager::shared();
    std::filesystem::path manifest = env.paths.home / "app.json";

    // The colours of the app whose manifest that is.
    registry::ThemeColors appColors() { return bridge::appThemeColors(host::AppManifest::read(manifest.parent_path()), themes); }
};

TEST_F(DesignTokensTest, EachThemeGivesItsTokenLineOnLightAndDarkDesktops)
{
    struct Case {
        std::optional<std::string> programTheme;
        platform::ColorSchemeReadings desktop;
        const std::string& expected;
    };
    const Case cases[] = {
        { std::nullopt, kDesktopLight, kLightTokens },
        { std::nullopt, kDesktopDark, kDarkTokens },
        { "system", kDesktopLight, kLightTokens },
        { "system", kDesktopDark, kDarkTokens },
        { "light", kDesktopLight, kLightTokens },
        { "light", kDesktopDark, kLightTokens },
        { "dark", kDesktopLight, kDarkTokens },
        { "dark", kDesktopDark, kDarkTokens },
        { "dracula", kDesktopLight, kDraculaTokens },
        { "dracula", kDesktopDark, kDraculaTokens },
        { "solarizedLight", kDesktopLight, kSolarizedLightTokens },
        { "solarizedLight", kDesktopDark, kSolarizedLightTokens },
    };
    writeManifest(R"({"name":"Notes"})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.programTheme.value_or("absent") + (c.desktop.portal == 1u ? " on dark" : " on light"));
        if (c.programTheme)
            env.defaults.set("app_theme", *c.programTheme);
        else
            env.defaults.remove("app_theme");
        appearance.readings = c.desktop;
        auto colors = appColors();
        EXPECT_EQ(bridge::themeTokensCSS(colors), c.expected);
        EXPECT_EQ(bridge::designTokensCSS(colors, 28), c.expected + windowBlock("28"));
    }
}

TEST_F(DesignTokensTest, TheManifestThemeOverridesTheProgramsWhenItNamesAPalette)
{
    struct Case {
        std::optional<std::string> manifestText;
        const std::string& expected;
    };
    // The program's theme is light throughout.
    const Case cases[] = {
        { R"({"theme":"dark"})", kDarkTokens },
        { R"({"theme":"dracula","window":"popup"})", kDraculaTokens },
        { R"({"theme":"solarizedLight"})", kSolarizedLightTokens },
        { R"({"theme":"light"})", kLightTokens },
        { R"({"theme":"system"})", kLightTokens },
        { R"({"theme":"Dark"})", kLightTokens },
        { R"({"theme":"solarized"})", kLightTokens },
        { R"({"theme":2})", kLightTokens },
        { R"({"theme":"dark")", kLightTokens }, // not valid JSON
        { R"(["theme","dark"])", kLightTokens },
        { std::nullopt, kLightTokens },
    };
    env.defaults.set("app_theme", "light");
    appearance.readings = kDesktopDark;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifestText.value_or("no manifest"));
        writeManifest(c.manifestText);
        EXPECT_EQ(bridge::themeTokensCSS(appColors()), c.expected);
    }
}

TEST_F(DesignTokensTest, AnAppWithoutItsOwnThemeFollowsTheProgramsNextChoice)
{
    writeManifest(R"({"name":"Notes"})");
    themes.selectTheme(registry::Theme::Dark);
    EXPECT_EQ(bridge::designTokensCSS(appColors(), 0), kDarkTokens + windowBlock("0"));
    themes.selectTheme(registry::Theme::SolarizedLight);
    EXPECT_EQ(bridge::designTokensCSS(appColors(), 0), kSolarizedLightTokens + windowBlock("0"));
}

TEST(DesignTokensWindowBlockTest, TheTitleBarHeightIsAWholeNumberAndTheEditRoomZero)
{
    const auto& colors = registry::lightPalette();
    EXPECT_EQ(bridge::designTokensCSS(colors, 28.9), kLightTokens + windowBlock("28"));
    EXPECT_EQ(bridge::designTokensCSS(colors, 0), kLightTokens + windowBlock("0"));
    EXPECT_EQ(bridge::designTokensCSS(colors, 52), kLightTokens + windowBlock("52"));
}

TEST(CSSColorTest, ComponentsRoundHalvesUpAndAlphaIsTheShortestDecimal)
{
    struct Case {
        registry::Color color;
        const char* expected;
    };
    const Case cases[] = {
        { registry::Color::white(), "rgba(255, 255, 255, 1.0)" },
        { registry::Color::black().withAlphaComponent(0), "rgba(0, 0, 0, 0.0)" },
        { registry::Color::rgba(0.5, 0.25, 0.75, 0.5), "rgba(128, 64, 191, 0.5)" },
        { registry::Color::rgba(0.001, 0.999, 0, 0.15), "rgba(0, 255, 0, 0.15)" },
        { registry::colorFromHex("#3B82F680", 1.0), "rgba(59, 130, 246, 0.5019607843137255)" },
        { registry::Color::rgba(0, 0, 0, 0.1 + 0.2), "rgba(0, 0, 0, 0.30000000000000004)" },
        { registry::Color::rgba(0, 0, 0, 0.00001), "rgba(0, 0, 0, 0.00001)" },
        { registry::Color::pattern(), "transparent" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge::cssColor(c.color), c.expected);
}

TEST(CSSColorTest, EveryHexComponentValueComesBackWhole)
{
    for (int value = 0; value < 256; ++value) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", value, 255 - value, value);
        auto expected = "rgba(" + std::to_string(value) + ", " + std::to_string(255 - value) + ", " + std::to_string(value) + ", 1.0)";
        EXPECT_EQ(bridge::cssColor(registry::colorFromHex(hex, 1.0)), expected);
    }
}

} // namespace
