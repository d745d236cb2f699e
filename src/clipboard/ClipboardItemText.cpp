#include "clipboard/ClipboardItemText.h"

#include "clipboard/Regex.h"
#include "clipboard/WebAddress.h"
#include "registry/UnicodeText.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace clipboard {

namespace {

constexpr size_t kLongestLink = 1999;
constexpr size_t kLongestPreview = 50;
constexpr size_t kShortenedPreview = 47;

// Web addresses with a scheme, with the "www." prefix, and bare one-label
// names with a top-level name and an optional path; a pattern that does not
// compile is skipped.
const std::vector<Regex>& linkPatterns()
{
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> compiled;
        for (const char* pattern : { R"(^https?://[^\s]+$)", R"(^www\.[^\s]+$)", R"(^[a-zA-Z0-9][a-zA-Z0-9-]*\.[a-zA-Z]{2,}(/[^\s]*)?$)" }) {
            if (auto regex = makeRegex(pattern, Regex::Case::Insensitive); regex.has_value())
                compiled.push_back(std::move(regex).value());
        }
        return compiled;
    }();
    return patterns;
}

bool startsWithWebScheme(const std::string& text)
{
    auto lowered = registry::UnicodeText::lowercased(text);
    return lowered.starts_with("http://") || lowered.starts_with("https://");
}

} // namespace

std::optional<std::string> ClipboardItemText::detectLink(const std::string& text)
{
    auto trimmed = registry::UnicodeText::trimmed(text);
    if (registry::UnicodeText::prefix(trimmed, kLongestLink) != trimmed)
        return std::nullopt;
    for (const auto& pattern : linkPatterns()) {
        if (pattern.matchesWhole(trimmed))
            return startsWithWebScheme(trimmed) ? trimmed : "https://" + trimmed;
    }
    auto address = WebAddress::parse(trimmed);
    if (address && address->isWebPage())
        return trimmed;
    return std::nullopt;
}

std::string ClipboardItemText::preview(const std::string& text, const std::optional<std::string>& link)
{
    if (!link) {
        // Blanks before the line break do not show either.
        return shortened(registry::UnicodeText::trimmed(firstLine(registry::UnicodeText::trimmed(text))));
    }
    auto address = WebAddress::parse(*link);
    if (!address || address->host.empty())
        return shortened(*link);
    if (address->path.empty() || address->path == "/")
        return shortened(address->host);
    return shortened(address->host + address->path);
}

// The text before its first line break: LF, VT, FF, CR, NEL, U+2028 or U+2029.
std::string ClipboardItemText::firstLine(const std::string& text)
{
    static constexpr std::array<std::string_view, 7> kBreaks { "\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9" };
    size_t end = text.size();
    for (auto lineBreak : kBreaks)
        end = std::min(end, text.find(lineBreak));
    return text.substr(0, end);
}

std::string ClipboardItemText::shortened(const std::string& preview)
{
    if (registry::UnicodeText::prefix(preview, kLongestPreview) == preview)
        return preview;
    return registry::UnicodeText::prefix(preview, kShortenedPreview) + "...";
}

host::ClipboardItem ClipboardItemText::fromText(const std::string& text, Origin origin)
{
    host::ClipboardItem item;
    auto link = detectLink(text);
    item.type = link ? host::ClipboardItemType::Link : host::ClipboardItemType::Text;
    item.textContent = link ? *link : text;
    item.linkURL = link;
    item.preview = preview(text, link);
    item.sourceApp = std::move(origin.sourceApp);
    item.sourceURL = std::move(origin.sourceURL);
    item.createdAt = origin.createdAt;
    item.isPinned = origin.isPinned;
    item.pinnedAt = origin.pinnedAt;
    item.orderIndex = origin.orderIndex.value_or(0);
    return item;
}

} // namespace clipboard
