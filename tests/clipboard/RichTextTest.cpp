#include "clipboard/RichText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using clipboard::RichText;

const std::string kMeta = "<meta charset=\"utf-8\">";

struct Case {
    std::string input;
    std::string expected;
};

TEST(RichTextTest, MarkdownBecomesAnHTMLFragment)
{
    for (const auto& c : std::vector<Case> {
             { "- one\n- two", "<ul><li>one</li><li>two</li></ul>" },
             { "  * one\n• two", "<ul><li>one</li><li>two</li></ul>" },
             { "- one\nword", "<p>- one<br>word</p>" },
             { "1) first\n2. second", "<ol><li>first</li><li>second</li></ol>" },
             { "3. third", "<ol><li>third</li></ol>" },
             { "## Title", "<h2>Title</h2>" },
             { "# **Big** title", "<h1><b>Big</b> title</h1>" },
             { "#### word", "<p>#### word</p>" },
             { "## Title\nmore", "<p>## Title<br>more</p>" },
             { "a < b & c", "<p>a &lt; b &amp; c</p>" },
             { "**bold** *it* `x<y`", "<p><b>bold</b> <i>it</i> <code>x&lt;y</code></p>" },
             { "2*3*4", "<p>2*3*4</p>" },
             { "* not italic*", "<ul><li>not italic*</li></ul>" },
             { "**a\nb**", "<p>**a<br>b**</p>" },
             { "one\n\n\ntwo", "<p>one</p><p>two</p>" },
             { "one\n\ntwo", "<p>one</p><p>two</p>" },
             { "\n\n", "" },
             { "", "" },
             { "   ", "<p>   </p>" },
         }) {
        EXPECT_EQ(RichText::markdownToHTML(c.input), kMeta + c.expected) << c.input;
    }
}

TEST(RichTextTest, MarkdownLosesItsMarksAsPlainText)
{
    for (const auto& c : std::vector<Case> {
             { "## Title\ntext", "Title\ntext" },
             { "**bold**, *it* and `code`", "bold, it and code" },
             { "* one\n  • two\n- three\n1. four", "- one\n- two\n- three\n1. four" },
             { "#### four", "#### four" },
             { "2*3*4", "2*3*4" },
         }) {
        EXPECT_EQ(RichText::markdownToPlainText(c.input), c.expected) << c.input;
    }
}

TEST(RichTextTest, HTMLReadsAsItsText)
{
    for (const auto& c : std::vector<Case> {
             { "one<br>two", "one\ntwo" },
             { "<p>one</p><p>two   words</p>", "one\ntwo words" },
             { "<meta charset=\"utf-8\"><h2>Title</h2><p>a &lt; b &amp; c</p>", "Title\na < b & c" },
             { "<ul><li>one</li><li>two</li></ul><ol><li>first</li><li>second</li></ol>", "• one\n• two\n1. first\n2. second" },
             { "<b>bold</b> and <i>it</i>", "bold and it" },
             { "<script>alert(1)</script><style>p{}</style>shown", "shown" },
             { "<pre>  kept\n  as is</pre>", "  kept\n  as is" },
             { "just text", "just text" },
             // Nothing to read: the input comes back.
             { "", "" },
             { "<p></p>", "<p></p>" },
         }) {
        EXPECT_EQ(RichText::htmlToPlainText(c.input), c.expected) << c.input;
    }
}

TEST(RichTextTest, RTFCarriesTheFormattingOfMarkdownHTML)
{
    auto rtf = RichText::htmlToRTF(RichText::markdownToHTML("## Head\n\n**bold** *it* `x{y}`\nnext\n\n- one\n- two\n\n1. a\n2. b\n\ncafé ☕ 😀"));
    ASSERT_TRUE(rtf);
    EXPECT_EQ(rtf->rfind("{\\rtf1\\ansi", 0), 0u) << *rtf;
    EXPECT_EQ(rtf->back(), '}');
    for (const char* part : {
             "{\\b\\fs30 Head}\\par\n",
             "{\\b bold} {\\i it} {\\f1 x\\{y\\}}\\line next\\par\n",
             "\\bullet\\tab one\\par\n\\bullet\\tab two\\par\n",
             "1.\\tab a\\par\n2.\\tab b\\par\n",
             "caf\\u233?",
             "\\u9749?",
             "\\u-10179?\\u-8704?",
         }) {
        EXPECT_NE(rtf->find(part), std::string::npos) << part << " in " << *rtf;
    }
    // Braces balance, escaped ones aside.
    int depth = 0;
    for (size_t i = 0; i < rtf->size(); ++i) {
        if ((*rtf)[i] == '\\') {
            ++i;
            continue;
        }
        depth += (*rtf)[i] == '{' ? 1 : (*rtf)[i] == '}' ? -1 : 0;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_FALSE(RichText::htmlToRTF(""));
}

} // namespace
