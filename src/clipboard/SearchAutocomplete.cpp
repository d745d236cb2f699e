#include "clipboard/SearchAutocomplete.h"

#include "clipboard/SearchQuery.h"
#include "registry/UnicodeText.h"

namespace clipboard {

const SearchAutocomplete& SearchAutocomplete::shared()
{
    static const SearchAutocomplete autocomplete;
    return autocomplete;
}

std::optional<AutocompleteSuggestion> SearchAutocomplete::suggestionForText(const std::string& text) const
{
    auto trimmed = trimmedOfBlanks(text);
    if (trimmed.size() < 2 || trimmed.front() != '#')
        return std::nullopt;
    auto partial = registry::UnicodeText::lowercased(trimmed.substr(1));
    for (const auto& word : m_typeFilters) {
        if (word.size() > partial.size() && word.starts_with(partial))
            return AutocompleteSuggestion { std::string(trimmed), word.substr(partial.size()) };
    }
    return std::nullopt;
}

} // namespace clipboard
