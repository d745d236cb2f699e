#include "core/Log.h"
#include "core/LogText.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(LogTextTest, ControlCharactersBecomeEscapesAndTextStaysOnItsLine)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "plain", "error: x is not defined @3", "error: x is not defined @3" },
        { "newline forging a line", "a\n2026-01-01 zelkai[1:1] forged", "a\\n2026-01-01 zelkai[1:1] forged" },
        { "carriage return and tab", "a\rb\tc", "a\\rb\\tc" },
        { "terminal escape", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07" },
        { "NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f" },
        { "C1 controls", "\xc2\x85 and \xc2\x9b", "\\u0085 and \\u009b" },
        { "line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029" },
        { "bytes that are not UTF-8", "\xff\xfe ok \xc0\xaf", "\\xff\\xfe ok \\xc0\\xaf" },
        { "a sequence cut short", "caf\xc3", "caf\\xc3" },
        { "encoded surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80" },
        { "text beyond ASCII stays", "café 😀 ü — ok", "café 😀 ü — ok" },
        { "backslash stays", "C:\\path\\n", "C:\\path\\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::escapingControls(c.text), c.expected) << c.name;
}

TEST(LogTextTest, LongTextIsCutOnACharacterBoundaryAndSaysSo)
{
    struct Case {
        const char* name;
        std::string text;
        size_t limit;
        std::string kept; // the start that stays; the whole text when nothing is cut
        bool cut;
    };
    const std::string emoji = "😀"; // four bytes
    const std::vector<Case> cases = {
        { "short enough", "hello", 5, "hello", false },
        { "ASCII", "hello world", 5, "hello", true },
        { "inside a two-byte character", "abcé", 4, "abc", true },
        { "after a two-byte character", "abcéz", 5, "abcé", true },
        { "inside a four-byte character", "ab" + emoji + "cd", 4, "ab", true },
        { "right after a four-byte character", "ab" + emoji + "cd", 6, "ab" + emoji, true },
        { "no valid characters", std::string(10, '\x80'), 4, std::string(4, '\x80'), true },
    };
    for (const auto& c : cases) {
        auto result = core::cappedText(c.text, c.limit);
        if (!c.cut) {
            EXPECT_EQ(result, c.text) << c.name;
            continue;
        }
        EXPECT_EQ(result.substr(0, c.kept.size()), c.kept) << c.name;
        EXPECT_EQ(result.substr(c.kept.size()),
            " [… cut at " + std::to_string(c.kept.size()) + " of " + std::to_string(c.text.size()) + " bytes]")
            << c.name;
    }

    // Fifty megabytes keep sixteen kilobytes.
    auto big = core::cappedText(std::string(50 * 1024 * 1024, 'x'), 16 * 1024);
    EXPECT_LT(big.size(), 16 * 1024 + 64);
}

TEST(LogTextTest, EveryLogLineIsEscaped)
{
    test::LogCapture log;
    core::logLine("HTMLExperience [js]: one\nHTMLExperience [js]: two\x1b[0m");
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "HTMLExperience [js]: one\\nHTMLExperience [js]: two\\x1b[0m" }));
}

} // namespace
