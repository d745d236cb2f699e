#include "registry/Color.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace registry {

void PrintTo(const Color::Components& c, std::ostream* out)
{
    *out << "{" << c.red * 255 << ", " << c.green * 255 << ", " << c.blue * 255 << ", alpha " << c.alpha << "}";
}

} // namespace registry

namespace {

using Components = registry::Color::Components;

Components componentsOf(const registry::Color& color)
{
    EXPECT_TRUE(color.sRGB().has_value());
    return color.sRGB().value_or(Components {});
}

std::string hexText(const char* format, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

struct HexCase {
    const char* text;
    double alpha;
    Components expected;
};

TEST(ColorTest, ColorFromHexReadsSixAndEightDigitsAndGivesMagentaOtherwise)
{
    const double blueR = 0x3B / 255.0, blueG = 0x82 / 255.0, blueB = 0xF6 / 255.0;
    const HexCase cases[] = {
        { " \t#3B82F6\n ", 0.5, { blueR, blueG, blueB, 0.5 } },
        { "3B82F6", 1.0, { blueR, blueG, blueB, 1.0 } },
        { "#3b82f6", 0.25, { blueR, blueG, blueB, 0.25 } },
        // Eight digits carry their own alpha; the argument is ignored.
        { "3B82F680", 0.1, { blueR, blueG, blueB, 128 / 255.0 } },
        { "#3B82F6FF", 0.0, { blueR, blueG, blueB, 1.0 } },
        // Any other length is magenta with the given alpha.
        { "#FFF", 0.7, { 1, 0, 1, 0.7 } },
        { "", 1.0, { 1, 0, 1, 1.0 } },
        { "#", 1.0, { 1, 0, 1, 1.0 } },
        { "#3B82F6F", 1.0, { 1, 0, 1, 1.0 } },
        { "##3B82F6", 1.0, { 1, 0, 1, 1.0 } }, // only one "#" is dropped
        // Only the leading hexadecimal digits count; none reads as 0.
        { "12zz56", 1.0, { 0, 0, 0x12 / 255.0, 1.0 } },
        { "zz3B82", 0.4, { 0, 0, 0, 0.4 } },
        { "zzzzzzzz", 0.4, { 0, 0, 0, 0 } },
        // A "0x" prefix is part of the number's text, not of its value.
        { "0x1234", 1.0, { 0, 0x12 / 255.0, 0x34 / 255.0, 1.0 } },
        { "#0X123456", 1.0, { 0, 0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0 } },
        { "0xzzzz", 1.0, { 0, 0, 0, 1.0 } },
        // Blanks after the "#" are skipped by the number but count in the length.
        { "# 12345", 1.0, { 0x01 / 255.0, 0x23 / 255.0, 0x45 / 255.0, 1.0 } },
        // The length is counted in user-perceived characters, not bytes.
        { "#12345\xC3\xA9", 1.0, { 0x01 / 255.0, 0x23 / 255.0, 0x45 / 255.0, 1.0 } },
        { "#12345e\xCC\x81", 1.0, { 0x12 / 255.0, 0x34 / 255.0, 0x5E / 255.0, 1.0 } },
        // Non-breaking and ideographic spaces are trimmed too.
        { "\xC2\xA0#A0A0A0\xE3\x80\x80", 1.0, { 0xA0 / 255.0, 0xA0 / 255.0, 0xA0 / 255.0, 1.0 } },
        // A "#" that carries a combining mark is no "#": six characters, no digits first.
        { "#\xCC\x81" "ABCDE", 1.0, { 0, 0, 0, 1.0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(componentsOf(registry::colorFromHex(c.text, c.alpha)), c.expected);
    }
}

TEST(ColorTest, HexStringTruncatesAndHasNothingForAPattern)
{
    EXPECT_EQ(registry::hexString(registry::Color::rgba(0.999, 0, 1, 1)), "#FE00FF");
    EXPECT_EQ(registry::hexString(registry::Color::rgba(0.5, 0.5, 0.5, 0.2)), "#7F7F7F");
    EXPECT_EQ(registry::hexString(registry::colorFromHex("#2F6BFF", 1.0)), "#2F6BFF");
    EXPECT_EQ(registry::hexString(registry::Color::white()), "#FFFFFF");
    EXPECT_EQ(registry::hexString(registry::Color::pattern()), std::nullopt);
    EXPECT_FALSE(registry::Color::pattern().withAlphaComponent(0.5).sRGB().has_value());
}

TEST(ColorTest, EveryComponentValueSurvivesARoundTripThroughHexText)
{
    for (int value = 0; value < 256; ++value) {
        for (const char* format : { "#%02X0000", "#00%02X00", "#0000%02X" }) {
            auto text = hexText(format, value);
            EXPECT_EQ(registry::hexString(registry::colorFromHex(text, 1.0)), text);
        }
        auto withAlpha = hexText("#000000%02X", value);
        EXPECT_EQ(componentsOf(registry::colorFromHex(withAlpha, 1.0)).alpha * 255, value) << withAlpha;
    }
}

} // namespace
