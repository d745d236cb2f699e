#include "clipboard/Regex.h"

#include <gtest/gtest.h>

namespace {

using clipboard::Regex;

TEST(RegexTest, ABadPatternIsAnErrorNamingIt)
{
    auto regex = clipboard::makeRegex("(unclosed");
    ASSERT_FALSE(regex.has_value());
    EXPECT_NE(regex.error().message().find("\"(unclosed\""), std::string::npos) << regex.error().message();

    // The empty expression matches nothing and leaves texts alone.
    Regex none;
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.matches("anything"));
    EXPECT_EQ(none.replaceAll("anything", "x"), "anything");
}

TEST(RegexTest, CaseWholeTextsAndGroups)
{
    auto sensitive = clipboard::makeRegex(R"(ab(\d+))");
    auto insensitive = clipboard::makeRegex(R"(ab(\d+))", Regex::Case::Insensitive);
    ASSERT_TRUE(sensitive.has_value() && insensitive.has_value());
    EXPECT_FALSE(sensitive.value().matches("AB12"));
    EXPECT_TRUE(insensitive.value().matches("AB12"));

    EXPECT_TRUE(sensitive.value().matches("xab12y"));
    EXPECT_FALSE(sensitive.value().matchesWhole("xab12y"));
    EXPECT_TRUE(sensitive.value().matchesWhole("ab12"));

    auto groups = sensitive.value().firstMatchGroups("é ab7 ab8");
    ASSERT_TRUE(groups);
    EXPECT_EQ(*groups, (std::vector<std::string> { "ab7", "7" }));
    EXPECT_EQ(sensitive.value().replaceAll("ab1 ab2", "<$1>"), "<1> <2>");
    EXPECT_EQ(sensitive.value().withoutMatch("ab1 ab2"), " ab2");
}

} // namespace
