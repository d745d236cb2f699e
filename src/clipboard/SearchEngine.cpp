#include "clipboard/SearchEngine.h"

#include "clipboard/CodeText.h"
#include "clipboard/Regex.h"
#include "clipboard/WebAddress.h"
#include "registry/UnicodeText.h"

#include <unicode/unistr.h>

#include <array>
#include <string_view>

namespace clipboard {

namespace {

using host::ClipboardItem;

// Longer texts are never colours; the expressions never see them.
constexpr size_t kMaxColorCharacters = 99;

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string lowercased(const std::string& text)
{
    return registry::UnicodeText::lowercased(text);
}

std::string hostOf(const std::string& address)
{
    auto parsed = WebAddress::parse(address);
    return parsed ? lowercased(parsed->host) : std::string();
}

// The last component of a path, trailing slashes aside.
std::string lastPathComponent(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    auto slash = path.rfind('/');
    return slash == std::string::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// Whether a field of the entry holds `foldedText`, each field case folded by
// `fold`: the custom title, the preview, the text, the program, the page, the
// link and the file's name, in that order.
template <typename Fold>
bool holdsText(const ClipboardItem& item, const std::string& foldedText, const Fold& fold)
{
    auto has = [&](const std::string& field) { return holds(fold(field), foldedText); };
    if (item.customTitle && has(*item.customTitle))
        return true;
    if (has(item.preview))
        return true;
    for (const auto* field : { &item.textContent, &item.sourceApp, &item.sourceURL, &item.linkURL })
        if (*field && has(**field))
            return true;
    return item.filePath && has(lastPathComponent(*item.filePath));
}

const Regex& expression(int which)
{
    static const std::array<Regex, 3> expressions = [] {
        auto make = [](const char* pattern, Regex::Case letterCase) {
            auto made = makeRegex(pattern, letterCase);
            return made.has_value() ? std::move(made.value()) : Regex();
        };
        return std::array<Regex, 3> {
            make("^#?([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$", Regex::Case::Sensitive),
            make("^rgba?\\s*\\([^)]+\\)$", Regex::Case::Insensitive),
            make("^hsla?\\s*\\([^)]+\\)$", Regex::Case::Insensitive),
        };
    }();
    return expressions[which];
}

} // namespace

std::vector<ClipboardItem> SearchEngine::searchItems(const std::vector<ClipboardItem>& items, const SearchQuery& query) const
{
    if (trimmedOfBlanks(query.rawText).empty())
        return items;
    std::vector<const SearchFilter*> filters;
    std::string words;
    for (const auto& token : query.tokens) {
        if (token.filter) {
            filters.push_back(&*token.filter);
            continue;
        }
        if (!words.empty())
            words += ' ';
        words += token.text;
    }
    auto searchText = caseFolded(lowercased(std::string(trimmedOfBlanks(words))));

    // Fields this search does not read again are let go at its end.
    m_lastFolded.swap(m_folded);
    m_folded.clear();
    auto fold = [this](const std::string& field) -> const std::string& { return folded(field); };
    std::vector<ClipboardItem> kept;
    for (const auto& item : items) {
        bool passes = true;
        for (const auto* filter : filters) {
            if (!matchesFilter(item, *filter)) {
                passes = false;
                break;
            }
        }
        if (passes && (searchText.empty() || holdsText(item, searchText, fold)))
            kept.push_back(item);
    }
    m_lastFolded.clear();
    return kept;
}

bool SearchEngine::matchesFilter(const ClipboardItem& item, const SearchFilter& filter)
{
    switch (filter.kind) {
    case SearchFilter::Kind::Type:
        return item.type == filter.itemType;
    case SearchFilter::Kind::Source:
        return matchesSource(item, filter.value);
    case SearchFilter::Kind::Color:
        return matchesColor(item);
    case SearchFilter::Kind::Code:
        return item.type == host::ClipboardItemType::Text && item.textContent && isCode(*item.textContent);
    }
    return false;
}

bool SearchEngine::matchesColor(const ClipboardItem& item)
{
    if (!item.textContent)
        return false;
    auto text = registry::UnicodeText::trimmed(*item.textContent);
    if (text.size() > kMaxColorCharacters && registry::UnicodeText::prefix(text, kMaxColorCharacters).size() < text.size())
        return false;
    for (int which = 0; which < 3; ++which)
        if (expression(which).matches(text))
            return true;
    return false;
}

bool SearchEngine::matchesSource(const ClipboardItem& item, const std::string& value)
{
    if (item.sourceURL) {
        auto host = hostOf(*item.sourceURL);
        if (!host.empty() && holds(host, value))
            return true;
        if (holds(lowercased(*item.sourceURL), value))
            return true;
    }
    if (item.linkURL) {
        auto host = hostOf(*item.linkURL);
        if (!host.empty() && holds(host, value))
            return true;
    }
    return item.sourceApp && holds(normaliseAppName(*item.sourceApp), value);
}

bool SearchEngine::matchesText(const ClipboardItem& item, const std::string& foldedText)
{
    return holdsText(item, foldedText, [](const std::string& field) { return caseFolded(field); });
}

const std::string& SearchEngine::folded(const std::string& field) const
{
    if (auto found = m_folded.find(field); found != m_folded.end())
        return found->second;
    if (auto node = m_lastFolded.extract(field))
        return m_folded.insert(std::move(node)).position->second;
    return m_folded.emplace(field, caseFolded(field)).first->second;
}

std::string SearchEngine::normaliseAppName(const std::string& name)
{
    auto normalised = lowercased(name);
    for (std::string_view ending : { ".app", " beta", " canary", " dev", " nightly" })
        if (normalised.ends_with(ending))
            normalised.resize(normalised.size() - ending.size());
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> shortNames { {
        { "google chrome", "chrome" },
        { "visual studio code", "vscode" },
        { "microsoft edge", "edge" },
        { "sublime text", "sublime" },
    } };
    for (const auto& [longName, shortName] : shortNames)
        if (normalised == longName)
            return std::string(shortName);
    return normalised;
}

std::string SearchEngine::caseFolded(const std::string& text)
{
    std::string folded;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .foldCase()
        .toUTF8String(folded);
    return folded;
}

} // namespace clipboard
