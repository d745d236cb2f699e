#include "core/Pattern.h"

#include <gtest/gtest.h>

namespace {

using core::Pattern;
using core::TextRange;

Pattern compiled(const std::string& source)
{
    auto pattern = Pattern::compile(source);
    EXPECT_TRUE(pattern.has_value()) << (pattern.has_value() ? "" : pattern.error().message());
    return std::move(pattern).value();
}

TEST(PatternTest, Search)
{
    struct Case {
        const char* name;
        std::string pattern;
        std::string text;
        size_t from;
        std::optional<std::string> whole;
        std::vector<std::optional<std::string>> groups;
    };
    const Case cases[] = {
        { "lazy stops at the first end", "a([\\s\\S]*?)b", "xa1\nb2b", 0, "a1\nb", { "1\n" } },
        { "greedy runs to the last end", "a([\\s\\S]*)b", "xa1\nb2b", 0, "a1\nb2b", { "1\nb2" } },
        { "negative look-ahead refuses", "x(?!y)", "xyxz", 0, "x", {} },
        { "a possessive quote is kept", "\\((['\"]?+)(?!#)", "(\"#a\") ('b')", 0, "('", { "'" } },
        { "a plain optional quote gives itself up", "\\((['\"]?)(?!#)", "(\"#a\")", 0, "(", { "" } },
        { "a group that took no part", "(a)|(b)", "b", 0, "b", { std::nullopt, "b" } },
        { "no match", "abc", "ab", 0, std::nullopt, {} },
        { "from an offset", "a", "abca", 1, "a", {} },
        { "an offset past the end", "a", "a", 2, std::nullopt, {} },
        { "\\s knows Unicode spaces", "a\\s+b", "a\u00a0\u2003b", 0, "a\u00a0\u2003b", {} },
        { "^ and $ hold the whole text", "^x|y$", "ax\nyb", 0, std::nullopt, {} },
        { "(?m) makes them hold lines", "(?m)^\\s*- \\[( |!)\\]", "done\n  - [!] fix", 0, "  - [!]", { "!" } },
        { "invalid bytes before a match", "b", "\xff\xfe" "ab", 0, "b", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto match = compiled(c.pattern).search(c.text, c.from);
        ASSERT_EQ(match.has_value(), c.whole.has_value());
        if (!match)
            continue;
        EXPECT_EQ(match->whole.in(c.text), *c.whole);
        ASSERT_EQ(match->groups.size(), c.groups.size());
        for (size_t i = 0; i < c.groups.size(); ++i) {
            ASSERT_EQ(match->groups[i].has_value(), c.groups[i].has_value()) << "group " << i + 1;
            if (c.groups[i]) {
                EXPECT_EQ(match->groups[i]->in(c.text), *c.groups[i]) << "group " << i + 1;
            }
        }
    }
}

TEST(PatternTest, OffsetsAreBytes)
{
    auto match = compiled("b").search("éb");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->whole, (TextRange { 2, 3 }));
}

TEST(PatternTest, ReplaceAll)
{
    struct Case {
        const char* name;
        std::string pattern;
        std::string text;
        std::string replacement;
        std::string expected;
    };
    const std::string longText(5000, 'a');
    const Case cases[] = {
        { "every match, with its group", "(href|src)=\"", "<a href=\"x\"><img data-src=\"y\">", "$1=\"z/",
            "<a href=\"z/x\"><img data-src=\"z/y\">" },
        { "braced group", "(o)", "foo", "${1}0", "fo0o0" },
        { "an unset group is empty", "(a)|b", "ab", "[$1]", "[a][]" },
        { "a dollar sign", "x", "x", "$$", "$" },
        { "no match leaves the text", "q", "abc", "z", "abc" },
        { "empty matches between characters", "(?=b)", "abab", "-", "a-ba-b" },
        { "output much longer than the text", "a", longText, "bbbbbbbbbb", std::string(50000, 'b') },
        { "empty text", "a", "", "b", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = compiled(c.pattern).replaceAll(c.text, c.replacement);
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(result.value(), c.expected);
    }
}

TEST(PatternTest, Failures)
{
    auto broken = Pattern::compile("a(b");
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().message().find("a(b"), std::string::npos) << broken.error().message();

    auto missingGroup = compiled("(a)").replaceAll("a", "$2");
    EXPECT_FALSE(missingGroup.has_value());
}

} // namespace
