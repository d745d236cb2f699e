#include "clipboard/BrowserURLHelper.h"

#include "clipboard/WebAddress.h"
#include "platform/Pasteboard.h"
#include "registry/UnicodeText.h"

#include <glib.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace clipboard {

namespace {

bool offers(const platform::PasteboardContents& contents, const char* type)
{
    return std::find(contents.types.begin(), contents.types.end(), type) != contents.types.end();
}

const std::string* dataOf(const platform::PasteboardContents& contents, const char* type)
{
    if (!offers(contents, type))
        return nullptr;
    auto found = contents.sourcePages.find(type);
    return found == contents.sourcePages.end() ? nullptr : &found->second;
}

// UTF-16 (a byte-order mark, else little-endian as Firefox writes it) to
// UTF-8, up to the first NUL; none when it does not convert.
std::optional<std::string> fromUTF16(const std::string& bytes)
{
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::u16string units;
    bool bigEndian = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        auto first = static_cast<unsigned char>(bytes[i]);
        auto second = static_cast<unsigned char>(bytes[i + 1]);
        char16_t unit = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
        if (unit == 0)
            break;
        if (i == 0 && unit == 0xFEFF)
            continue;
        units.push_back(unit);
    }
    GError* error = nullptr;
    gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(units.data()), static_cast<glong>(units.size()), nullptr, nullptr, &error);
    if (!utf8) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string text = utf8;
    g_free(utf8);
    return text;
}

// Firefox's type holds UTF-16; a browser that writes it as UTF-8 is read too.
std::optional<std::string> decodedText(const std::string& bytes)
{
    if (bytes.find('\0') != std::string::npos)
        return fromUTF16(bytes);
    if (registry::UnicodeText::isValidUTF8(bytes))
        return bytes;
    return std::nullopt;
}

} // namespace

std::optional<std::string> BrowserURLHelper::sourceURLFromPasteboard(const platform::PasteboardContents& contents)
{
    if (const auto* data = dataOf(contents, platform::kChromiumSourceURLType); data && registry::UnicodeText::isValidUTF8(*data)) {
        auto trimmed = registry::UnicodeText::trimmed(*data);
        if (!trimmed.empty() && WebAddress::parse(trimmed))
            return trimmed;
    }
    if (const auto* data = dataOf(contents, platform::kFirefoxSourceURLType)) {
        auto text = decodedText(*data);
        if (text && !text->empty() && WebAddress::parse(*text))
            return text;
    }
    return std::nullopt;
}

std::optional<std::string> BrowserURLHelper::siteName(const std::string& address)
{
    auto parsed = WebAddress::parse(address);
    if (!parsed || parsed->host.empty())
        return std::nullopt;
    std::string host = parsed->host.starts_with("www.") ? parsed->host.substr(4) : parsed->host;
    auto label = host.substr(0, host.find('.'));
    if (label.empty())
        return std::nullopt;
    auto unicode = icu::UnicodeString::fromUTF8(label);
    std::string name;
    unicode.toTitle(nullptr, icu::Locale::getRoot()).toUTF8String(name);
    return name;
}

} // namespace clipboard
