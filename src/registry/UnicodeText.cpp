#include "registry/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace registry {

namespace {

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

icu::UnicodeString fromUTF8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

} // namespace

std::string UnicodeText::trimmed(std::string_view text)
{
    auto unicode = fromUTF8(text);
    int32_t start = 0;
    int32_t end = unicode.length();
    while (start < end && u_isUWhiteSpace(unicode.char32At(start)))
        start = unicode.moveIndex32(start, 1);
    while (end > start) {
        int32_t previous = unicode.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(unicode.char32At(previous)))
            break;
        end = previous;
    }
    return toUTF8(unicode.tempSubStringBetween(start, end));
}

std::string UnicodeText::prefix(std::string_view text, size_t count)
{
    // No more bytes than characters wanted: nothing to cut.
    if (text.size() <= count && isValidUTF8(text))
        return std::string(text);
    auto unicode = fromUTF8(text);
    // Making an iterator costs far more than using one.
    thread_local std::unique_ptr<icu::BreakIterator> made;
    if (!made) {
        UErrorCode status = U_ZERO_ERROR;
        made.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
    }
    if (!made)
        return toUTF8(unicode);
    auto* characters = made.get();
    characters->setText(unicode);
    int32_t end = characters->first();
    for (size_t taken = 0; taken < count; ++taken) {
        int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE)
            return toUTF8(unicode);
        end = next;
    }
    return toUTF8(unicode.tempSubStringBetween(0, end));
}

std::string UnicodeText::lowercased(std::string_view text)
{
    return toUTF8(fromUTF8(text).toLower(icu::Locale::getRoot()));
}

bool UnicodeText::isValidUTF8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t index = 0;
    while (index < length) {
        UChar32 c;
        U8_NEXT(bytes, index, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

} // namespace registry
