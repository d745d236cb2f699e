#include "registry/Color.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace registry {

namespace {

// White space and line breaks: the separators (Z*), tab to carriage return and NEL.
bool isBlank(UChar32 c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

icu::UnicodeString trimmed(const icu::UnicodeString& text)
{
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && isBlank(text.char32At(start)))
        start = text.moveIndex32(start, 1);
    while (end > start) {
        int32_t previous = text.moveIndex32(end, -1);
        if (!isBlank(text.char32At(previous)))
            break;
        end = previous;
    }
    return icu::UnicodeString(text, start, end - start);
}

// Offsets of the user-perceived characters (extended grapheme clusters),
// with the text's end as the last entry.
std::vector<int32_t> characterBoundaries(const icu::UnicodeString& text)
{
    std::vector<int32_t> boundaries;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
            boundaries.push_back(i);
        boundaries.push_back(text.length());
        return boundaries;
    }
    iterator->setText(text);
    for (int32_t at = iterator->first(); at != icu::BreakIterator::DONE; at = iterator->next())
        boundaries.push_back(at);
    return boundaries;
}

int hexDigitValue(UChar32 c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The leading hexadecimal number, after blanks and an optional "0x" or "0X";
// 0 when there are no digits, the largest value when it overflows.
std::uint64_t scanHex(const icu::UnicodeString& text)
{
    int32_t at = 0;
    while (at < text.length() && isBlank(text.char32At(at)))
        at = text.moveIndex32(at, 1);
    if (text.charAt(at) == u'0' && (text.charAt(at + 1) == u'x' || text.charAt(at + 1) == u'X')
        && hexDigitValue(text.charAt(at + 2)) >= 0)
        at += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; at < text.length(); ++at) {
        int digit = hexDigitValue(text.charAt(at));
        if (digit < 0)
            break;
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4))
            overflow = true;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return overflow ? std::numeric_limits<std::uint64_t>::max() : value;
}

double component(std::uint64_t number, int shift)
{
    return static_cast<double>((number >> shift) & 0xFF) / 255.0;
}

} // namespace

Color Color::withAlphaComponent(double alpha) const
{
    if (!m_components)
        return *this;
    Components components = *m_components;
    components.alpha = alpha;
    return Color(components);
}

Color colorFromHex(std::string_view text, double alpha)
{
    auto hex = trimmed(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
    auto boundaries = characterBoundaries(hex);
    // The first character is "#" only when nothing combines with it.
    if (boundaries.size() >= 2 && boundaries[1] == 1 && hex.charAt(0) == u'#') {
        hex.remove(0, 1);
        boundaries.erase(boundaries.begin());
        for (auto& boundary : boundaries)
            --boundary;
    }
    size_t length = boundaries.empty() ? 0 : boundaries.size() - 1;
    std::uint64_t number = scanHex(hex);
    switch (length) {
    case 8:
        return Color::rgba(component(number, 24), component(number, 16), component(number, 8), component(number, 0));
    case 6:
        return Color::rgba(component(number, 16), component(number, 8), component(number, 0), alpha);
    default:
        return Color::rgba(1, 0, 1, alpha);
    }
}

std::optional<std::string> hexString(const Color& color)
{
    const auto& components = color.sRGB();
    if (!components)
        return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", static_cast<int>(components->red * 255),
        static_cast<int>(components->green * 255), static_cast<int>(components->blue * 255));
    return std::string(text);
}

} // namespace registry
