#include "registry/Theme.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ThemeTest, NamesAreExactAndCaseSensitive)
{
    const std::pair<const char*, registry::Theme> names[] = {
        { "system", registry::Theme::System },
        { "light", registry::Theme::Light },
        { "dark", registry::Theme::Dark },
        { "dracula", registry::Theme::Dracula },
        { "solarizedLight", registry::Theme::SolarizedLight },
    };
    for (const auto& [name, theme] : names) {
        EXPECT_EQ(registry::themeFromName(name), theme);
        EXPECT_EQ(registry::themeName(theme), name);
    }
    for (const char* other : { "Dark", "System", "solarized", "solarizedlight", "", " dark" })
        EXPECT_EQ(registry::themeFromName(other), std::nullopt) << other;
}

} // namespace
