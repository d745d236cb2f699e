#include "app/Theme.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ThemeTest, NamesAreExactAndCaseSensitive)
{
    const std::pair<const char*, app::Theme> names[] = {
        { "system", app::Theme::System },
        { "light", app::Theme::Light },
        { "dark", app::Theme::Dark },
        { "dracula", app::Theme::Dracula },
        { "solarizedLight", app::Theme::SolarizedLight },
    };
    for (const auto& [name, theme] : names) {
        EXPECT_EQ(app::themeFromName(name), theme);
        EXPECT_EQ(app::themeName(theme), name);
    }
    for (const char* other : { "Dark", "System", "solarized", "solarizedlight", "", " dark" })
        EXPECT_EQ(app::themeFromName(other), std::nullopt) << other;
}

} // namespace
