#include "clipboard/ColorText.h"

#include "clipboard/Regex.h"
#include "registry/UnicodeText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace clipboard {

namespace {

constexpr size_t kLongestColorText = 30;

bool isHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

std::optional<std::int64_t> decimal(const std::string& digits)
{
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TextColor> colorFromText(const std::string& text)
{
    auto trimmed = registry::UnicodeText::trimmed(text);
    if (registry::UnicodeText::prefix(trimmed, kLongestColorText) != trimmed)
        return std::nullopt;
    if (auto color = colorFromHexText(trimmed))
        return color;
    return colorFromRGBText(trimmed);
}

std::optional<TextColor> colorFromHexText(const std::string& text)
{
    std::string digits = text.starts_with('#') ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 16 || !std::all_of(digits.begin(), digits.end(), isHexDigit))
        return std::nullopt;
    std::uint64_t value = std::stoull(digits, nullptr, 16);
    auto component = [&value](int index, int count, int bits, double scale) {
        return static_cast<double>((value >> (bits * (count - 1 - index))) & ((1u << bits) - 1)) / scale;
    };
    std::optional<registry::Color> color;
    switch (digits.size()) {
    case 3:
        color = registry::Color::rgba(component(0, 3, 4, 15), component(1, 3, 4, 15), component(2, 3, 4, 15), 1);
        break;
    case 6:
        color = registry::Color::rgba(component(0, 3, 8, 255), component(1, 3, 8, 255), component(2, 3, 8, 255), 1);
        break;
    case 8:
        color = registry::Color::rgba(component(0, 4, 8, 255), component(1, 4, 8, 255), component(2, 4, 8, 255), component(3, 4, 8, 255));
        break;
    default:
        return std::nullopt;
    }
    std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return TextColor { *color, "#" + digits };
}

std::optional<TextColor> colorFromRGBText(const std::string& text)
{
    static const Regex rgb = [] {
        auto compiled = makeRegex(R"(rgba?\s*\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)(?:\s*,\s*[\d.]+)?\s*\))", Regex::Case::Insensitive);
        return compiled.has_value() ? std::move(compiled).value() : Regex();
    }();
    auto groups = rgb.firstMatchGroups(text);
    if (!groups || groups->size() < 4)
        return std::nullopt;
    double components[3];
    for (int i = 0; i < 3; ++i) {
        auto number = decimal((*groups)[i + 1]);
        if (!number)
            return std::nullopt;
        components[i] = static_cast<double>(*number) / 255.0;
    }
    return TextColor { registry::Color::rgba(components[0], components[1], components[2], 1), text };
}

} // namespace clipboard
