#include "clipboard/SearchFieldQueryRules.h"

#include "clipboard/SearchAutocomplete.h"
#include "clipboard/SearchQuery.h"
#include "core/Environment.h"
#include "registry/ThemeManager.h"

#include <algorithm>
#include <cmath>

namespace clipboard {

namespace {

using Mark = platform::SearchFieldRules::Mark;

// The text split at each blank, empty parts kept.
std::vector<std::string> parts(const std::string& text)
{
    std::vector<std::string> split;
    size_t start = 0;
    for (size_t blank = text.find(' '); blank != std::string::npos; blank = text.find(' ', start)) {
        split.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    split.push_back(text.substr(start));
    return split;
}

std::uint32_t packed(const registry::Color& color)
{
    auto components = color.sRGB().value_or(registry::Color::Components {});
    auto byte = [](double value) { return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
    return byte(components.red) << 24 | byte(components.green) << 16 | byte(components.blue) << 8 | byte(components.alpha);
}

std::uint32_t withAlpha(std::uint32_t rgb, double alpha)
{
    return rgb << 8 | static_cast<std::uint32_t>(std::lround(alpha * 255));
}

} // namespace

SearchFieldQueryRules::SearchFieldQueryRules()
{
    m_themeObserver = core::env().notifications().addObserver(registry::kThemeManagerDidChange, nullptr, core::Delivery::MainQueue,
        [this](const core::Notification&) {
            if (onColorsChange)
                onColorsChange();
        });
}

SearchFieldQueryRules::~SearchFieldQueryRules()
{
    core::env().notifications().removeObserver(m_themeObserver);
}

std::vector<SearchFieldQueryRules::MarkedWord> SearchFieldQueryRules::markedWords(const std::string& text) const
{
    std::vector<MarkedWord> marked;
    for (const auto& token : parseSearchQuery(text).tokens) {
        std::optional<Mark> mark;
        if (token.filter)
            mark = token.filter->kind == SearchFilter::Kind::Source ? Mark::Source : Mark::Filter;
        else if (token.text.starts_with('#'))
            mark = Mark::Filter;
        else if (token.text.starts_with('@'))
            mark = Mark::Source;
        if (mark)
            marked.push_back({ token.range.byteStart, token.range.byteEnd, *mark });
    }
    return marked;
}

std::optional<SearchFieldQueryRules::Completion> SearchFieldQueryRules::completionFor(const std::string& text) const
{
    if (text.empty() || text.back() == ' ')
        return std::nullopt;
    auto suggestion = SearchAutocomplete::shared().suggestionForText(parts(text).back());
    if (!suggestion)
        return std::nullopt;
    return Completion { suggestion->typed, suggestion->completion };
}

std::string SearchFieldQueryRules::acceptedText(const std::string& text, const Completion& completion) const
{
    auto words = parts(text);
    words.back() = completion.typed + completion.completion;
    std::string joined;
    for (size_t index = 0; index < words.size(); ++index) {
        if (index > 0)
            joined += ' ';
        joined += words[index];
    }
    return joined + ' ';
}

SearchFieldQueryRules::Colors SearchFieldQueryRules::colors() const
{
    auto& themes = registry::ThemeManager::shared();
    auto palette = themes.currentThemeColors();
    bool dark = themes.themeIsDark();
    Colors colors;
    colors.text = packed(palette.textPrimary);
    double wash = dark ? 0.25 : 0.15;
    colors.filterText = dark ? 0x60A5FAFF : 0x2563EBFF;
    colors.filterBackground = withAlpha(0x3B82F6, wash);
    colors.sourceText = dark ? 0x34D399FF : 0x059669FF;
    colors.sourceBackground = withAlpha(0x10B981, wash);
    colors.completion = dark ? 0x6B7280FF : 0x9CA3AFFF;
    return colors;
}

} // namespace clipboard
