#pragma once

#include "clipboard/SearchQuery.h"
#include "host/ClipboardItem.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace clipboard {

// Keeps the history entries that answer a query. An engine keeps the
// case-folded fields of the entries its last search read: typing searches
// the same list again at every key, and folding is most of a search's work.
class SearchEngine {
public:
    // The entries that pass every filter of the query and, when it has words
    // of text, hold those words as one phrase (single blanks between them),
    // in their given order. A query of blanks keeps every entry.
    std::vector<host::ClipboardItem> searchItems(const std::vector<host::ClipboardItem>& items, const SearchQuery& query) const;

    static bool matchesFilter(const host::ClipboardItem& item, const SearchFilter& filter);
    // `value` lower-cased: the page's host or address, the link's host, or the
    // program's normalised name holds it.
    static bool matchesSource(const host::ClipboardItem& item, const std::string& value);
    // A short text naming a colour: hexadecimal, rgb(a)() or hsl(a)().
    static bool matchesColor(const host::ClipboardItem& item);
    // Whether a field of the entry holds `text`, case folded on both sides
    // (accents count): the custom title, the preview, the text, the program,
    // the page, the link and the file's name, in that order.
    static bool matchesText(const host::ClipboardItem& item, const std::string& foldedText);

    // Lower-cased, without one ".app", " beta", " canary", " dev" and " nightly"
    // ending each (in that order), and the usual long names shortened
    // ("visual studio code" is "vscode").
    static std::string normaliseAppName(const std::string& name);
    // The text with every letter case folded, for plain finds.
    static std::string caseFolded(const std::string& text);

private:
    // `field` case folded, from this search's or the last search's fields
    // when it was read before.
    const std::string& folded(const std::string& field) const;

    mutable std::unordered_map<std::string, std::string> m_folded;
    mutable std::unordered_map<std::string, std::string> m_lastFolded;
};

} // namespace clipboard
