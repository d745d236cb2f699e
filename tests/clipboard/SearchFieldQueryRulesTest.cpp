#include "clipboard/SearchFieldQueryRules.h"
#include "registry/ThemeManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using clipboard::SearchFieldQueryRules;
using Completion = platform::SearchFieldRules::Completion;
using Mark = platform::SearchFieldRules::Mark;
using MarkedWord = platform::SearchFieldRules::MarkedWord;

TEST(SearchFieldQueryRulesTest, HashAndAtWordsAreMarkedByTheirBytes)
{
    test::TestEnvironment env;
    SearchFieldQueryRules rules;
    const struct {
        std::string text;
        std::vector<MarkedWord> marked;
    } cases[] = {
        { "", {} },
        { "plain words", {} },
        { "#image @site", { { 0, 6, Mark::Filter }, { 7, 12, Mark::Source } } },
        // Unknown words and lone prefixes are marked by their first character.
        { "#anything @ #", { { 0, 9, Mark::Filter }, { 10, 11, Mark::Source }, { 12, 13, Mark::Filter } } },
        { "a#b c@d", {} },
        // Characters outside the basic plane count by their bytes.
        { "👍🏽 #c", { { 9, 11, Mark::Filter } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rules.markedWords(c.text), c.marked) << c.text;
}

TEST(SearchFieldQueryRulesTest, OnlyTheLastWordIsCompletedAndAcceptingFinishesIt)
{
    test::TestEnvironment env;
    SearchFieldQueryRules rules;
    const struct {
        std::string text;
        std::optional<Completion> completion;
        std::string accepted;
    } cases[] = {
        { "#im", Completion { "#im", "age" }, "#image " },
        { "foo #c", Completion { "#c", "olor" }, "foo #color " },
        { "a  #Li", Completion { "#Li", "nk" }, "a  #Link " },
        { "#im ", std::nullopt, "" },
        { "#im foo", std::nullopt, "" },
        { "", std::nullopt, "" },
        { "#image", std::nullopt, "" },
    };
    for (const auto& c : cases) {
        auto completion = rules.completionFor(c.text);
        EXPECT_EQ(completion, c.completion) << c.text;
        if (completion) {
            EXPECT_EQ(rules.acceptedText(c.text, *completion), c.accepted) << c.text;
        }
    }
}

TEST(SearchFieldQueryRulesTest, TheColoursFollowTheThemeAndSayWhenItChanges)
{
    test::TestEnvironment env;
    SearchFieldQueryRules rules;
    int changes = 0;
    rules.onColorsChange = [&] { ++changes; };
    auto& themes = registry::ThemeManager::shared();
    themes.selectTheme(registry::Theme::Light);
    env.loop.runUntilIdle();
    auto light = rules.colors();
    EXPECT_EQ(light.filterText, 0x2563EBFFu);
    EXPECT_EQ(light.filterBackground, 0x3B82F626u);
    EXPECT_EQ(light.sourceText, 0x059669FFu);
    EXPECT_EQ(light.sourceBackground, 0x10B98126u);
    EXPECT_EQ(light.completion, 0x9CA3AFFFu);

    int before = changes;
    themes.selectTheme(registry::Theme::Dark);
    env.loop.runUntilIdle();
    EXPECT_EQ(changes, before + 1);
    auto dark = rules.colors();
    EXPECT_EQ(dark.filterText, 0x60A5FAFFu);
    EXPECT_EQ(dark.filterBackground, 0x3B82F640u);
    EXPECT_EQ(dark.sourceText, 0x34D399FFu);
    EXPECT_EQ(dark.sourceBackground, 0x10B98140u);
    EXPECT_EQ(dark.completion, 0x6B7280FFu);
    EXPECT_NE(dark.text, light.text) << "the theme's own text colour";
}

} // namespace
