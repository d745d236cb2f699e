#pragma once

#include "host/ClipboardItem.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard {

// What a "#" or "@" word keeps of the history.
struct SearchFilter {
    enum class Kind {
        Type,   // entries of one type
        Source, // entries from one site or program
        Color,  // texts that name a colour
        Code,   // texts that look like program code
    };

    static SearchFilter type(host::ClipboardItemType itemType) { return { Kind::Type, itemType, {} }; }
    // `value` is lower-cased by the caller.
    static SearchFilter source(std::string value) { return { Kind::Source, {}, std::move(value) }; }
    static SearchFilter color() { return { Kind::Color, {}, {} }; }
    static SearchFilter code() { return { Kind::Code, {}, {} }; }

    Kind kind = Kind::Color;
    host::ClipboardItemType itemType = host::ClipboardItemType::Text; // Kind::Type only
    std::string value;                                                // Kind::Source only

    bool operator==(const SearchFilter&) const = default;
};

// A piece of a text: positions counted in user-perceived characters, and the
// same piece in bytes of the UTF-8 text.
struct QueryRange {
    size_t start = 0;
    size_t end = 0;
    size_t byteStart = 0;
    size_t byteEnd = 0;

    bool operator==(const QueryRange&) const = default;
};

// One word of a query: a filter word carries its filter, a word of text to
// look for carries none. `text` is the word as typed, "#" or "@" included.
struct SearchToken {
    std::optional<SearchFilter> filter;
    std::string text;
    QueryRange range;

    bool isFilter() const { return filter.has_value(); }
    bool operator==(const SearchToken&) const = default;
};

struct SearchQuery {
    std::string rawText;
    std::vector<SearchToken> tokens;

    bool operator==(const SearchQuery&) const = default;
};

// Without blanks, tabs and other horizontal space at both ends; line breaks stay.
std::string_view trimmedOfBlanks(std::string_view text);

// The words of a text: the pieces between blanks (only the space character
// separates; tabs and line breaks belong to words), in text order.
std::vector<QueryRange> blankSeparatedWords(const std::string& text);

// "#image" (any case, and its synonyms) keeps one type, "@word" one source;
// every other word, an unknown "#word" and a lone "#" or "@" included, is
// text to look for.
SearchQuery parseSearchQuery(const std::string& text);

} // namespace clipboard
