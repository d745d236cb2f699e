#include "registry/ThemeManager.h"

#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "platform/fake/FakeAppearance.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;
using platform::ColorScheme;

namespace {

const platform::ColorSchemeReadings kDesktopLight { 2u, std::nullopt };
const platform::ColorSchemeReadings kDesktopDark { 1u, std::nullopt };

struct ThemeManagerTest : testing::Test {
    ThemeManagerTest()
    {
        env.notifications.addObserver(registry::kThemeManagerDidChange, nullptr, core::Delivery::PostingThread,
            [this](const core::Notification& notification) {
                EXPECT_EQ(notification.object, nullptr);
                ++changes;
            });
    }

    test::TestEnvironment env;
    platform::fake::FakeAppearance& appearance = env.platform.appearanceSettings;
    registry::ThemeManager& manager = registry::ThemeManager::shared();
    int changes = 0;
};

TEST_F(ThemeManagerTest, StoredThemeAndDesktopAppearancePickThePalette)
{
    struct Case {
        std::optional<nlohmann::json> stored;
        platform::ColorSchemeReadings desktop;
        const registry::ThemeColors& expected;
        bool dark;
    };
    const Case cases[] = {
        { std::nullopt, kDesktopLight, registry::lightPalette(), false },
        { std::nullopt, kDesktopDark, registry::darkPalette(), true },
        { "system", kDesktopDark, registry::darkPalette(), true },
        { "Dark", kDesktopLight, registry::lightPalette(), false }, // not a theme name: follows the desktop
        { "Dark", kDesktopDark, registry::darkPalette(), true },
        { 3, kDesktopDark, registry::darkPalette(), true },
        { "light", kDesktopDark, registry::lightPalette(), false },
        { "dark", kDesktopLight, registry::darkPalette(), true },
        { "dracula", kDesktopLight, registry::draculaPalette(), true },
        { "dracula", kDesktopDark, registry::draculaPalette(), true },
        { "solarizedLight", kDesktopDark, registry::solarizedLightPalette(), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->dump() : "absent");
        if (c.stored)
            env.defaults.set("app_theme", *c.stored);
        else
            env.defaults.remove("app_theme");
        appearance.readings = c.desktop;
        EXPECT_EQ(manager.currentThemeColors(), c.expected);
        EXPECT_EQ(manager.themeIsDark(), c.dark);
    }
}

TEST_F(ThemeManagerTest, AGivenAppearanceStandsForTheDesktops)
{
    appearance.readings = kDesktopLight;
    EXPECT_EQ(manager.currentThemeColors(ColorScheme::Dark), registry::darkPalette());
    EXPECT_TRUE(manager.themeIsDark(ColorScheme::Dark));
    appearance.readings = kDesktopDark;
    EXPECT_EQ(manager.currentThemeColors(ColorScheme::Light), registry::lightPalette());

    env.defaults.set("app_theme", "solarizedLight");
    EXPECT_EQ(manager.currentThemeColors(ColorScheme::Dark), registry::solarizedLightPalette());
    EXPECT_FALSE(manager.themeIsDark(ColorScheme::Dark));
}

TEST_F(ThemeManagerTest, DesktopSettingsAreReadPortalFirstThenGnomeThenLight)
{
    struct Case {
        const char* name;
        platform::ColorSchemeReadings readings;
        bool dark;
    };
    const Case cases[] = {
        { "nothing answers", {}, false },
        { "portal prefers dark", { 1u, std::nullopt }, true },
        { "portal wins over GNOME", { 2u, "prefer-dark" }, false },
        { "portal's no preference is light", { 0u, "prefer-dark" }, false },
        { "portal's unknown value is light", { 7u, "prefer-dark" }, false },
        { "portal dark over GNOME light", { 1u, "prefer-light" }, true },
        { "GNOME without the portal", { std::nullopt, "prefer-dark" }, true },
        { "GNOME default", { std::nullopt, "default" }, false },
        { "GNOME prefers light", { std::nullopt, "prefer-light" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        appearance.readings = c.readings;
        EXPECT_EQ(manager.themeIsDark(), c.dark);
    }
}

TEST_F(ThemeManagerTest, SelectingAThemeStoresItAndAnnouncesTheChange)
{
    EXPECT_EQ(manager.defaultsKey(), "app_theme");
    EXPECT_EQ(manager.theme(), registry::Theme::System);

    manager.selectTheme(registry::Theme::Dracula);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(manager.theme(), registry::Theme::Dracula);
    EXPECT_EQ(manager.currentThemeColors(), registry::draculaPalette());
    env.loop.runUntilIdle();
    EXPECT_EQ(core::UserDefaults(env.loop, env.defaults.file()).string("app_theme"), "dracula");

    manager.selectTheme(registry::Theme::Dracula);
    EXPECT_EQ(changes, 1);

    manager.selectTheme(registry::Theme::System);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(env.defaults.string("app_theme"), "system");
}

TEST_F(ThemeManagerTest, TheThemeKeyHasNoTrialTwin)
{
    env.defaults.set(core::UserDefaults::kTrialRunKey, true);
    env.defaults.set("app_theme", "dark");
    EXPECT_EQ(manager.theme(), registry::Theme::Dark);

    manager.selectTheme(registry::Theme::Light);
    EXPECT_EQ(env.defaults.string("app_theme"), "light");
    EXPECT_FALSE(env.defaults.has("app_theme.trial"));
}

TEST_F(ThemeManagerTest, ADesktopSwitchUnderTheSystemThemeIsAnnouncedOnceAfterADelay)
{
    env.defaults.set("app_theme", "no such theme");
    appearance.change(kDesktopDark);
    env.loop.advanceBy(299ms);
    EXPECT_EQ(changes, 0);
    env.loop.advanceBy(1ms);
    EXPECT_EQ(changes, 1);
    env.loop.advanceBy(5s);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(manager.themeIsDark());
}

TEST_F(ThemeManagerTest, ADesktopSwitchUnderAFixedThemeIsNotAnnounced)
{
    env.defaults.set("app_theme", "solarizedLight");
    appearance.change(kDesktopDark);
    env.loop.advanceBy(5s);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(manager.currentThemeColors(), registry::solarizedLightPalette());
}

TEST_F(ThemeManagerTest, NothingIsAnnouncedOnceTheManagerIsGone)
{
    platform::fake::FakeAppearance desktop;
    auto another = std::make_unique<registry::ThemeManager>(env.environment, desktop);
    desktop.change(kDesktopDark);
    another.reset();
    env.loop.advanceBy(1s);
    desktop.change(kDesktopLight);
    env.loop.advanceBy(1s);
    EXPECT_EQ(changes, 0);
}

} // namespace
