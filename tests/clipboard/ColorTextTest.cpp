#include "clipboard/BrowserURLHelper.h"
#include "clipboard/CodeText.h"
#include "clipboard/ColorText.h"
#include "platform/Pasteboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using clipboard::BrowserURLHelper;
using registry::Color;

struct ColorCase {
    const char* name;
    std::string text;
    // None when the text names no colour.
    std::optional<Color::Components> components;
    std::string label;
};

class ColorFromTextTest : public testing::TestWithParam<ColorCase> { };

TEST_P(ColorFromTextTest, NamesTheColourAndItsLabel)
{
    const auto& c = GetParam();
    auto color = clipboard::colorFromText(c.text);
    ASSERT_EQ(color.has_value(), c.components.has_value());
    if (!color)
        return;
    ASSERT_TRUE(color->color.sRGB());
    auto components = *color->color.sRGB();
    EXPECT_DOUBLE_EQ(components.red, c.components->red);
    EXPECT_DOUBLE_EQ(components.green, c.components->green);
    EXPECT_DOUBLE_EQ(components.blue, c.components->blue);
    EXPECT_DOUBLE_EQ(components.alpha, c.components->alpha);
    EXPECT_EQ(color->label, c.label);
}

const std::string kDeclaration = "color: rgb(1,2,3);"; // 18 characters

INSTANTIATE_TEST_SUITE_P(Cases, ColorFromTextTest,
    testing::Values(
        ColorCase { "ThreeDigitsTrimmed", "  #f0a \n", Color::Components { 1, 0, 10.0 / 15, 1 }, "#F0A" },
        ColorCase { "SixDigits", "#ff6363", Color::Components { 1, 99.0 / 255, 99.0 / 255, 1 }, "#FF6363" },
        ColorCase { "FourDigitsNone", "#FF88", std::nullopt, "" },
        ColorCase { "EightDigitsWithoutHash", "11223380", Color::Components { 17.0 / 255, 34.0 / 255, 51.0 / 255, 128.0 / 255 },
            "#11223380" },
        ColorCase { "EightLetterWord", "deadbeef", Color::Components { 222.0 / 255, 173.0 / 255, 190.0 / 255, 239.0 / 255 },
            "#DEADBEEF" },
        ColorCase { "ThreeLetterWord", "bad", Color::Components { 11.0 / 15, 10.0 / 15, 13.0 / 15, 1 }, "#BAD" },
        ColorCase { "ThreeLettersBeyondF", "dog", std::nullopt, "" },
        ColorCase { "HashAlone", "#", std::nullopt, "" },
        ColorCase { "RgbInCapitals", "RGB(1, 2, 3)", Color::Components { 1.0 / 255, 2.0 / 255, 3.0 / 255, 1 }, "RGB(1, 2, 3)" },
        ColorCase { "RgbaAlphaIgnored", "rgba(10, 20, 30, 0.5)", Color::Components { 10.0 / 255, 20.0 / 255, 30.0 / 255, 1 },
            "rgba(10, 20, 30, 0.5)" },
        ColorCase { "NotClamped", "rgb(300, 0, 0)", Color::Components { 300.0 / 255, 0, 0, 1 }, "rgb(300, 0, 0)" },
        ColorCase { "DeclarationOf18", kDeclaration, Color::Components { 1.0 / 255, 2.0 / 255, 3.0 / 255, 1 }, kDeclaration },
        ColorCase { "DeclarationIn40", "p { " + kDeclaration + " margin: 0 10px; }", std::nullopt, "" },
        ColorCase { "ThirtyOneCharacters", "rgb(1, 2, 3)" + std::string(18, ' ') + "x", std::nullopt, "" },
        ColorCase { "ThirtyCharacters", "rgb(1, 2, 3)" + std::string(17, ' ') + "x", Color::Components { 1.0 / 255, 2.0 / 255, 3.0 / 255, 1 },
            "rgb(1, 2, 3)" + std::string(17, ' ') + "x" },
        ColorCase { "NumberTooLarge", "rgb(99999999999999999999, 0, 0)", std::nullopt, "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorTextTest, HexAndRgbFormsAreReadApart)
{
    EXPECT_FALSE(clipboard::colorFromHexText("rgb(1, 2, 3)"));
    EXPECT_FALSE(clipboard::colorFromRGBText("#ff6363"));
    // Not anchored: the first rgb() anywhere, labelled with the whole text.
    auto color = clipboard::colorFromRGBText("a rgb(1,1,1) and rgb(2,2,2)");
    ASSERT_TRUE(color);
    EXPECT_DOUBLE_EQ(color->color.sRGB()->red, 1.0 / 255);
    EXPECT_EQ(color->label, "a rgb(1,1,1) and rgb(2,2,2)");
}

TEST(IsCodeTest, MarkersAndIndentedLines)
{
    struct Case {
        std::string text;
        bool code;
    };
    for (const auto& c : {
             Case { "if a == b", true },
             Case { "first line\n  indented", true },
             Case { "first line\n\tindented", true },
             Case { "SELECT name FROM people", true },
             Case { "<div>hello</div>", true },
             Case { "const answer = 42", true },
             Case { "std::string", true },
             Case { "plain words\nsecond line", false },
             Case { "select name from people", false },
             Case { "Let us go", false },
             Case { "", false },
         })
        EXPECT_EQ(clipboard::isCode(c.text), c.code) << c.text;
}

TEST(SiteNameTest, FirstLabelCapitalized)
{
    struct Case {
        std::string address;
        std::optional<std::string> name;
    };
    for (const auto& c : {
             Case { "https://www.example.io/docs", "Example" },
             Case { "https://WWW.example.io/docs", "Www" },
             Case { "https://docs.example.io", "Docs" },
             Case { "https://my-site.example.io", "My-Site" },
             Case { "http://EXAMPLE.io", "Example" },
             Case { "http://192.168.1.20:8080/", "192" },
             Case { "https://www..example.io", std::nullopt },
             Case { "https:relative", std::nullopt },
             Case { "not an address", std::nullopt },
         })
        EXPECT_EQ(BrowserURLHelper::siteName(c.address), c.name) << c.address;
}

platform::PasteboardContents browserCopy(std::map<std::string, std::string> sourcePages)
{
    platform::PasteboardContents contents;
    contents.types = { "UTF8_STRING", "text/html" };
    for (const auto& [type, data] : sourcePages)
        contents.types.push_back(type);
    contents.text = "copied words";
    contents.sourcePages = std::move(sourcePages);
    return contents;
}

std::string utf16(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

TEST(SourceURLTest, BrowsersNameThePage)
{
    using platform::kChromiumSourceURLType;
    using platform::kFirefoxSourceURLType;
    struct Case {
        const char* name;
        platform::PasteboardContents contents;
        std::optional<std::string> address;
    };
    auto typesWithoutData = browserCopy({});
    typesWithoutData.types.push_back(kChromiumSourceURLType);
    auto dataWithoutType = browserCopy({ { kChromiumSourceURLType, "https://example.io/" } });
    dataWithoutType.types = { "UTF8_STRING" };
    for (const auto& c : {
             Case { "ChromiumTrimmed", browserCopy({ { kChromiumSourceURLType, " https://example.io/page\n" } }), "https://example.io/page" },
             Case { "FirefoxUTF16", browserCopy({ { kFirefoxSourceURLType, utf16("https://example.io/fox") } }), "https://example.io/fox" },
             Case { "FirefoxWithByteOrderMark", browserCopy({ { kFirefoxSourceURLType, "\xFF\xFE" + utf16("https://example.io/bom") } }),
                 "https://example.io/bom" },
             Case { "ChromiumFirst",
                 browserCopy({ { kChromiumSourceURLType, "https://example.io/one" }, { kFirefoxSourceURLType, utf16("https://example.io/two") } }),
                 "https://example.io/one" },
             Case { "BlankChromiumFallsBack",
                 browserCopy({ { kChromiumSourceURLType, " \n" }, { kFirefoxSourceURLType, utf16("https://example.io/two") } }),
                 "https://example.io/two" },
             Case { "ChromiumNotUTF8FallsBack",
                 browserCopy({ { kChromiumSourceURLType, "\xFF\xFE" }, { kFirefoxSourceURLType, "https://example.io/utf8" } }),
                 "https://example.io/utf8" },
             Case { "NotAnAddress", browserCopy({ { kChromiumSourceURLType, "words" }, { kFirefoxSourceURLType, utf16("more words") } }),
                 std::nullopt },
             Case { "NoSourceTypes", browserCopy({}), std::nullopt },
             Case { "TypeWithoutData", typesWithoutData, std::nullopt },
             Case { "DataOfTypeNotOffered", dataWithoutType, std::nullopt },
         })
        EXPECT_EQ(BrowserURLHelper::sourceURLFromPasteboard(c.contents), c.address) << c.name;
}

} // namespace
