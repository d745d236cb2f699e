#include "clipboard/SearchQuery.h"

#include "registry/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <array>
#include <memory>
#include <string_view>
#include <utility>

namespace clipboard {

namespace {

using host::ClipboardItemType;

struct TypeWord {
    std::string_view word;
    SearchFilter filter;
};

const std::array<TypeWord, 11>& typeWords()
{
    static const std::array<TypeWord, 11> words { {
        { "text", SearchFilter::type(ClipboardItemType::Text) },
        { "image", SearchFilter::type(ClipboardItemType::Image) },
        { "img", SearchFilter::type(ClipboardItemType::Image) },
        { "link", SearchFilter::type(ClipboardItemType::Link) },
        { "url", SearchFilter::type(ClipboardItemType::Link) },
        { "file", SearchFilter::type(ClipboardItemType::File) },
        { "files", SearchFilter::type(ClipboardItemType::File) },
        { "color", SearchFilter::color() },
        { "colour", SearchFilter::color() },
        { "code", SearchFilter::code() },
        { "snippet", SearchFilter::code() },
    } };
    return words;
}

std::optional<SearchFilter> filterOfWord(const std::string& word)
{
    if (word.size() < 2 || (word[0] != '#' && word[0] != '@'))
        return std::nullopt;
    auto value = registry::UnicodeText::lowercased(std::string_view(word).substr(1));
    if (word[0] == '@')
        return SearchFilter::source(std::move(value));
    for (const auto& entry : typeWords())
        if (entry.word == value)
            return entry.filter;
    return std::nullopt;
}

// User-perceived characters of UTF-8 text, by their byte offsets.
class Characters {
public:
    explicit Characters(const std::string& text)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_text = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        // Making an iterator costs far more than using one.
        thread_local std::unique_ptr<icu::BreakIterator> made;
        if (!made && U_SUCCESS(status)) {
            made.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            if (U_FAILURE(status))
                made.reset();
        }
        if (made && m_text) {
            made->setText(m_text, status);
            if (U_SUCCESS(status))
                m_iterator = made.get();
        }
    }
    ~Characters()
    {
        if (m_text)
            utext_close(m_text);
    }
    Characters(const Characters&) = delete;
    Characters& operator=(const Characters&) = delete;

    // The byte offset where the character after `offset` ends; `size` at the end.
    size_t next(size_t offset, size_t size) const
    {
        if (!m_iterator)
            return offset + 1;
        auto end = m_iterator->following(static_cast<int32_t>(offset));
        return end == icu::BreakIterator::DONE ? size : static_cast<size_t>(end);
    }

private:
    UText* m_text = nullptr;
    icu::BreakIterator* m_iterator = nullptr;
};

} // namespace

std::string_view trimmedOfBlanks(std::string_view text)
{
    auto isBlankAt = [&](int32_t offset, int32_t& next) {
        UChar32 c = 0;
        next = offset;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), next, static_cast<int32_t>(text.size()), c);
        return c >= 0 && u_isblank(c);
    };
    int32_t start = 0, next = 0;
    while (start < static_cast<int32_t>(text.size()) && isBlankAt(start, next))
        start = next;
    int32_t end = static_cast<int32_t>(text.size());
    while (end > start) {
        int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), start, previous, c);
        if (c < 0 || !u_isblank(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::vector<QueryRange> blankSeparatedWords(const std::string& text)
{
    std::vector<QueryRange> words;
    Characters characters(text);
    std::optional<QueryRange> word;
    size_t position = 0;
    for (size_t offset = 0; offset < text.size(); ++position) {
        size_t end = characters.next(offset, text.size());
        bool blank = end == offset + 1 && text[offset] == ' ';
        if (blank && word) {
            words.push_back(*word);
            word.reset();
        } else if (!blank) {
            if (!word)
                word = QueryRange { position, position, offset, offset };
            word->end = position + 1;
            word->byteEnd = end;
        }
        offset = end;
    }
    if (word)
        words.push_back(*word);
    return words;
}

SearchQuery parseSearchQuery(const std::string& text)
{
    SearchQuery query;
    query.rawText = text;
    for (const auto& range : blankSeparatedWords(text)) {
        auto word = text.substr(range.byteStart, range.byteEnd - range.byteStart);
        auto filter = filterOfWord(word);
        query.tokens.push_back({ std::move(filter), std::move(word), range });
    }
    return query;
}

} // namespace clipboard
