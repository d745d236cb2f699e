#include "clipboard/ClipboardItemText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using clipboard::ClipboardItemText;
using host::ClipboardItemType;

std::string repeated(const std::string& piece, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

struct TextCase {
    const char* name;
    std::string text;
    ClipboardItemType type;
    // The link (textContent and linkURL) of a link entry; a text entry keeps the text as passed.
    std::optional<std::string> link;
    std::string preview;
};

class FromTextTest : public testing::TestWithParam<TextCase> { };

TEST_P(FromTextTest, MakesTheEntryAndItsPreview)
{
    const auto& c = GetParam();
    auto item = ClipboardItemText::fromText(c.text, {});
    EXPECT_EQ(item.type, c.type);
    EXPECT_EQ(item.linkURL, c.link);
    EXPECT_EQ(item.textContent, c.link ? *c.link : c.text);
    EXPECT_EQ(item.preview, c.preview);
    EXPECT_EQ(ClipboardItemText::detectLink(c.text), c.link);
}

const std::string kFifty = repeated("a", 49) + "\xF0\x9F\x91\x8D"; // 49 letters and a thumbs-up emoji

INSTANTIATE_TEST_SUITE_P(Cases, FromTextTest,
    testing::Values(
        TextCase { "WebAddressWithQuery", "https://www.example.io/docs/start?q=1#top", ClipboardItemType::Link,
            "https://www.example.io/docs/start?q=1#top", "www.example.io/docs/start" },
        TextCase { "SchemeInCapitalsKept", "  HTTPS://Example.io/Path  ", ClipboardItemType::Link, "HTTPS://Example.io/Path",
            "Example.io/Path" },
        TextCase { "RootPathLeftOut", "http://example.io:8080/", ClipboardItemType::Link, "http://example.io:8080/", "example.io" },
        TextCase { "WwwGetsScheme", "www.example.io/docs", ClipboardItemType::Link, "https://www.example.io/docs",
            "www.example.io/docs" },
        TextCase { "BareName", "example.io", ClipboardItemType::Link, "https://example.io", "example.io" },
        TextCase { "BareNameWithPath", "example.io/a/b", ClipboardItemType::Link, "https://example.io/a/b", "example.io/a/b" },
        TextCase { "ThreeLabelsIsText", "docs.example.io", ClipboardItemType::Text, std::nullopt, "docs.example.io" },
        TextCase { "FileNameIsLink", "notes.txt", ClipboardItemType::Link, "https://notes.txt", "notes.txt" },
        TextCase { "WordsJoinedByDot", "hello.world", ClipboardItemType::Link, "https://hello.world", "hello.world" },
        TextCase { "Mailto", "mailto:someone@example.io", ClipboardItemType::Text, std::nullopt, "mailto:someone@example.io" },
        TextCase { "Ftp", "ftp://files.example.io/pub", ClipboardItemType::Text, std::nullopt, "ftp://files.example.io/pub" },
        // No pattern takes it, and the parser finds no host.
        TextCase { "SchemeWithoutHost", "https:relative", ClipboardItemType::Text, std::nullopt, "https:relative" },
        TextCase { "FirstLineOnly", "   word   \nsecond", ClipboardItemType::Text, std::nullopt, "word" },
        TextCase { "NextLineBreaks", "first\xC2\x85second", ClipboardItemType::Text, std::nullopt, "first" },
        TextCase { "LineSeparatorBreaks", "first\xE2\x80\xA8second", ClipboardItemType::Text, std::nullopt, "first" },
        TextCase { "VerticalTabBreaks", "first\vsecond", ClipboardItemType::Text, std::nullopt, "first" },
        TextCase { "BlanksOnly", " \t\n \r\n", ClipboardItemType::Text, std::nullopt, "" },
        TextCase { "FiftyCharactersKept", kFifty, ClipboardItemType::Text, std::nullopt, kFifty },
        TextCase { "FiftyOneShortened", "b" + kFifty, ClipboardItemType::Text, std::nullopt, "b" + repeated("a", 46) + "..." },
        TextCase { "EmojiCountsOnce", repeated("\xF0\x9F\x91\x8D", 51), ClipboardItemType::Text, std::nullopt,
            repeated("\xF0\x9F\x91\x8D", 47) + "..." },
        TextCase { "LinkPreviewShortened", "https://example.io/" + repeated("p", 60), ClipboardItemType::Link,
            "https://example.io/" + repeated("p", 60), "example.io/" + repeated("p", 36) + "..." }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetectLinkTest, TextsOf2000CharactersOrMoreAreNoLinks)
{
    // Blanks around do not count.
    auto address = [](size_t length) { return "  https://example.io/" + repeated("x", length - 19) + "\n"; };
    EXPECT_TRUE(ClipboardItemText::detectLink(address(1999)).has_value());
    EXPECT_FALSE(ClipboardItemText::detectLink(address(2000)).has_value());
    EXPECT_EQ(ClipboardItemText::fromText(address(2000), {}).type, ClipboardItemType::Text);
}

TEST(FromTextTest, KeepsTheOriginAndLeavesTheRestEmpty)
{
    auto created = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    auto pinned = created + std::chrono::seconds(5);
    auto item = ClipboardItemText::fromText("plain words", { "Editor", "https://example.io/page", created, true, pinned, 12.5 });
    EXPECT_EQ(item.id, 0);
    EXPECT_EQ(item.sourceApp, "Editor");
    EXPECT_EQ(item.sourceURL, "https://example.io/page");
    EXPECT_EQ(item.createdAt, created);
    EXPECT_TRUE(item.isPinned);
    EXPECT_EQ(item.pinnedAt, pinned);
    EXPECT_EQ(item.orderIndex, 12.5);
    EXPECT_FALSE(item.imageData || item.filePath || item.customTitle || item.linkURL);

    EXPECT_EQ(ClipboardItemText::fromText("plain words", {}).orderIndex, 0.0);
}

} // namespace
