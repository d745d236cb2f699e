#include "clipboard/SearchAutocomplete.h"
#include "clipboard/SearchEngine.h"
#include "clipboard/SearchQuery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using clipboard::AutocompleteSuggestion;
using clipboard::SearchAutocomplete;
using clipboard::SearchEngine;
using clipboard::SearchFilter;
using clipboard::parseSearchQuery;
using host::ClipboardItem;
using host::ClipboardItemType;

struct Entry {
    std::int64_t id;
    ClipboardItemType type = ClipboardItemType::Text;
    std::optional<std::string> text;
    std::string preview;
    std::optional<std::string> sourceApp;
    std::optional<std::string> sourceURL;
    std::optional<std::string> linkURL;
    std::optional<std::string> filePath;
    std::optional<std::string> customTitle;
};

ClipboardItem item(const Entry& entry)
{
    ClipboardItem made;
    made.id = entry.id;
    made.type = entry.type;
    made.textContent = entry.text;
    made.preview = entry.preview.empty() && entry.text ? *entry.text : entry.preview;
    made.sourceApp = entry.sourceApp;
    made.sourceURL = entry.sourceURL;
    made.linkURL = entry.linkURL;
    made.filePath = entry.filePath;
    made.customTitle = entry.customTitle;
    return made;
}

std::vector<std::int64_t> idsFound(const std::vector<ClipboardItem>& items, const std::string& query)
{
    std::vector<std::int64_t> ids;
    for (const auto& found : SearchEngine().searchItems(items, parseSearchQuery(query)))
        ids.push_back(found.id);
    return ids;
}

// What the words of a query became: the filter, or none for a word of text.
struct ParsedWord {
    std::optional<SearchFilter> filter;
    std::string text;
    size_t start, end;
    bool operator==(const ParsedWord&) const = default;
};

std::vector<ParsedWord> parsedWords(const std::string& text)
{
    std::vector<ParsedWord> words;
    for (const auto& token : parseSearchQuery(text).tokens)
        words.push_back({ token.filter, token.text, token.range.start, token.range.end });
    return words;
}

void PrintTo(const ParsedWord& word, std::ostream* out)
{
    *out << word.text << (word.filter ? " (filter)" : " (text)") << " [" << word.start << ", " << word.end << ")";
}

TEST(SearchQueryTest, WordsBecomeFiltersOrTextWhereTheyStand)
{
    using host::ClipboardItemType;
    const auto image = SearchFilter::type(ClipboardItemType::Image);
    const struct {
        std::string query;
        std::vector<ParsedWord> words;
    } cases[] = {
        { "", {} },
        { "   ", {} },
        { "#IMG", { { image, "#IMG", 0, 4 } } },
        { "#Colour", { { SearchFilter::color(), "#Colour", 0, 7 } } },
        { "#snippet", { { SearchFilter::code(), "#snippet", 0, 8 } } },
        { "#URL #Files #text", { { SearchFilter::type(ClipboardItemType::Link), "#URL", 0, 4 },
                                   { SearchFilter::type(ClipboardItemType::File), "#Files", 5, 11 },
                                   { SearchFilter::type(ClipboardItemType::Text), "#text", 12, 17 } } },
        // Unknown type words and lone prefixes are text.
        { "#pdf # @", { { std::nullopt, "#pdf", 0, 4 }, { std::nullopt, "#", 5, 6 }, { std::nullopt, "@", 7, 8 } } },
        { "@News", { { SearchFilter::source("news"), "@News", 0, 5 } } },
        // Only the blank separates; positions count characters, not bytes.
        { "  a\tb  é👍🏽 #image", { { std::nullopt, "a\tb", 2, 5 }, { std::nullopt, "é👍🏽", 7, 9 }, { image, "#image", 10, 16 } } },
        { "hello   world", { { std::nullopt, "hello", 0, 5 }, { std::nullopt, "world", 8, 13 } } },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsedWords(c.query), c.words) << c.query;
        EXPECT_EQ(parseSearchQuery(c.query).rawText, c.query);
    }
}

TEST(SearchQueryTest, ByteRangesPointAtTheWordsInTheText)
{
    const std::string text = "é👍🏽 #im";
    auto query = parseSearchQuery(text);
    ASSERT_EQ(query.tokens.size(), 2u);
    const auto& range = query.tokens[1].range;
    EXPECT_EQ(text.substr(range.byteStart, range.byteEnd - range.byteStart), "#im");
}

TEST(SearchEngineTest, FiltersAndWordsKeepTheEntriesThatAnswerThem)
{
    const std::vector<ClipboardItem> items = {
        item({ .id = 1, .text = "say hello world" }),
        item({ .id = 2, .text = "world, hello" }),
        item({ .id = 3, .type = ClipboardItemType::Image, .preview = "Image 100×50", .customTitle = "a cat asleep" }),
        item({ .id = 4, .type = ClipboardItemType::Image, .preview = "Image 20×20" }),
        item({ .id = 5, .type = ClipboardItemType::Link, .text = "function f() { return 1; }",
            .linkURL = "https://example.com/f" }),
        item({ .id = 6, .text = "function f() { return 1; }" }),
        item({ .id = 7, .type = ClipboardItemType::File, .preview = "report.pdf", .filePath = "/home/me/Docs/Report.PDF" }),
        item({ .id = 8, .text = "Über Straße" }),
        item({ .id = 9, .text = "invoice #pdf attached" }),
    };
    const struct {
        std::string query;
        std::vector<std::int64_t> ids;
    } cases[] = {
        { "", { 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { " \t ", { 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { "#IMG", { 3, 4 } },
        { "#image #text", {} },
        { "#image CAT", { 3 } },
        // Several words are one phrase with single blanks.
        { "hello   world", { 1 } },
        { "#code", { 6 } },
        { "#snippet function", { 6 } },
        // The file's name, not its folders.
        { "report.pdf", { 7 } },
        { "docs", {} },
        // Case folded on both sides; accents count.
        { "über STRASSE", { 8 } },
        { "uber", {} },
        // An unknown type word is searched as text.
        { "#pdf", { 9 } },
        { "#", { 9 } },
        { "@", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsFound(items, c.query), c.ids) << c.query;
}

TEST(SearchEngineTest, ASourceWordFindsThePageTheLinkOrTheProgram)
{
    const std::vector<ClipboardItem> items = {
        item({ .id = 1, .text = "a", .sourceURL = "https://www.NEWS.example.org/today" }),
        item({ .id = 2, .text = "b", .sourceURL = "local-news-page" }),
        item({ .id = 3, .type = ClipboardItemType::Link, .text = "c", .linkURL = "https://dailynews.example/x" }),
        item({ .id = 4, .text = "d", .sourceApp = "Evening News" }),
        // A link's address is tried only for its host.
        item({ .id = 5, .type = ClipboardItemType::Link, .text = "e", .linkURL = "https://example.com/news" }),
        item({ .id = 6, .text = "f", .sourceApp = "Visual Studio Code Nightly" }),
        item({ .id = 7, .text = "g", .sourceApp = "Google Chrome Canary.app" }),
        item({ .id = 8, .text = "news", .sourceApp = "Terminal" }),
    };
    const struct {
        std::string query;
        std::vector<std::int64_t> ids;
    } cases[] = {
        { "@News", { 1, 2, 3, 4 } },
        { "@vscode", { 6 } },
        { "@visual", {} },
        { "@chrome", { 7 } },
        { "@news #link", { 3 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsFound(items, c.query), c.ids) << c.query;
}

TEST(SearchEngineTest, ProgramNamesAreNormalisedBeforeTheyAreCompared)
{
    const struct {
        std::string name, normalised;
    } cases[] = {
        { "Visual Studio Code Nightly", "vscode" },
        { "Google Chrome", "chrome" },
        { "Google Chrome Canary.app", "chrome" },
        { "Microsoft Edge Dev", "edge" },
        { "Sublime Text", "sublime" },
        { "Firefox Beta", "firefox" },
        // Each ending once, in order: " beta" is gone before " nightly" is looked at.
        { "Tool Nightly Beta", "tool" },
        { "Tool Beta Nightly", "tool beta" },
        { "Sublime Text 4", "sublime text 4" },
        { "Terminal", "terminal" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchEngine::normaliseAppName(c.name), c.normalised) << c.name;
}

TEST(SearchEngineTest, OnlyShortColourTextsPassTheColourFilter)
{
    const std::string longColour = "rgb(" + std::string(100, '1') + ")";
    const std::vector<ClipboardItem> items = {
        item({ .id = 1, .text = "  #FF8800  " }),
        item({ .id = 2, .text = "rgb(1, 2, 3)" }),
        item({ .id = 3, .text = "#FF88" }),
        item({ .id = 4, .text = longColour }),
        item({ .id = 5, .text = "HSLA (10, 20%, 30%, 0.5)" }),
        item({ .id = 6, .text = "abc" }),
        item({ .id = 7, .text = "#12345678\n" }),
        item({ .id = 8, .type = ClipboardItemType::Link, .text = "#abcdef", .linkURL = "https://x.example" }),
        item({ .id = 9, .text = "colour rgb(1, 2, 3)" }),
        item({ .id = 10, .type = ClipboardItemType::Image, .preview = "#abc" }),
    };
    EXPECT_EQ(idsFound(items, "#color"), (std::vector<std::int64_t> { 1, 2, 5, 6, 7, 8 }));
}

TEST(SearchAutocompleteTest, OnlyAnUnfinishedTypeWordIsCompleted)
{
    const struct {
        std::string text;
        std::optional<AutocompleteSuggestion> suggestion;
    } cases[] = {
        { "#im", AutocompleteSuggestion { "#im", "age" } },
        { "#c", AutocompleteSuggestion { "#c", "olor" } },
        { "#cod", AutocompleteSuggestion { "#cod", "e" } },
        { "  #IM\t", AutocompleteSuggestion { "#IM", "age" } },
        { "#t", AutocompleteSuggestion { "#t", "ext" } },
        { "#image", std::nullopt },
        { "#", std::nullopt },
        { "#x", std::nullopt },
        { "foo", std::nullopt },
        // Synonyms are never offered.
        { "#sn", std::nullopt },
        { "#colo", AutocompleteSuggestion { "#colo", "r" } },
        { "#colou", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchAutocomplete::shared().suggestionForText(c.text), c.suggestion) << c.text;
}

TEST(SearchEngineTest, OneEngineTypedIntoAnswersFromTheEntriesAsTheyAreNow)
{
    SearchEngine engine;
    auto found = [&](const std::vector<ClipboardItem>& items, const std::string& query) {
        std::vector<std::int64_t> ids;
        for (const auto& entry : engine.searchItems(items, parseSearchQuery(query)))
            ids.push_back(entry.id);
        return ids;
    };
    std::vector<ClipboardItem> items { item({ .id = 1, .text = "Grüße aus München" }), item({ .id = 2, .text = "STRASSE" }) };
    // Each key of a query, then a query of another case.
    EXPECT_EQ(found(items, "g"), (std::vector<std::int64_t> { 1 }));
    EXPECT_EQ(found(items, "grü"), (std::vector<std::int64_t> { 1 }));
    EXPECT_EQ(found(items, "MÜNCHEN"), (std::vector<std::int64_t> { 1 }));
    EXPECT_EQ(found(items, "straße"), (std::vector<std::int64_t> { 2 }));

    // The same entry with another text, and one more: the next key sees them as they are.
    items[0] = item({ .id = 1, .text = "Invoice for March" });
    items.push_back(item({ .id = 3, .text = "", .customTitle = "MÜNCHEN office" }));
    EXPECT_EQ(found(items, "münchen"), (std::vector<std::int64_t> { 3 }));
    EXPECT_EQ(found(items, "MARCH"), (std::vector<std::int64_t> { 1 }));
    EXPECT_EQ(found(items, "   "), (std::vector<std::int64_t> { 1, 2, 3 }));
    EXPECT_EQ(found(items, "office"), (std::vector<std::int64_t> { 3 }));
}

} // namespace
