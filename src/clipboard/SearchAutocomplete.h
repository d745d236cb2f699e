#pragma once

#include <optional>
#include <string>
#include <vector>

namespace clipboard {

struct AutocompleteSuggestion {
    // The text the suggestion was made for, and the characters that finish it.
    std::string typed;
    std::string completion;

    bool operator==(const AutocompleteSuggestion&) const = default;
};

// Finishes a "#" type word while it is typed: "#im" gets "age". Synonyms
// ("img", "colour", …) are never offered.
class SearchAutocomplete {
public:
    static const SearchAutocomplete& shared();

    // For a text that, without blanks and tabs around it, is "#" and at least
    // one more character: the first type word that starts with those
    // characters (case ignored) and is longer than them.
    std::optional<AutocompleteSuggestion> suggestionForText(const std::string& text) const;

private:
    std::vector<std::string> m_typeFilters { "image", "link", "file", "color", "code", "text" };
};

} // namespace clipboard
