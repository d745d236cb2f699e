#include "registry/FolderSlug.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace registry {

namespace {

constexpr int32_t kMaximumCharacters = 40;

// Case folding, then the accents dropped, then lower case in the current locale.
icu::UnicodeString folded(const std::string& name)
{
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
    text.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* compose = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.toLower(icu::Locale::getDefault());
    icu::UnicodeString decomposed = decompose->normalize(text, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    icu::UnicodeString result = compose->normalize(bare, status);
    if (U_FAILURE(status))
        result = bare;
    return result.toLower(icu::Locale::getDefault());
}

bool isAlphanumeric(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The first `count` user-perceived characters of the text.
icu::UnicodeString firstCharacters(const icu::UnicodeString& text, int32_t count)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !characters)
        return text.length() > count ? icu::UnicodeString(text, 0, count) : text;
    characters->setText(text);
    int32_t end = characters->first();
    for (int32_t taken = 0; taken < count; ++taken) {
        int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
    }
    return icu::UnicodeString(text, 0, end);
}

} // namespace

std::string folderSlug(const std::string& name)
{
    icu::UnicodeString text = folded(name);
    icu::UnicodeString joined;
    icu::UnicodeString part;
    auto flush = [&] {
        if (part.isEmpty())
            return;
        if (!joined.isEmpty())
            joined.append(u'-');
        joined.append(part);
        part.remove();
    };
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        if (isAlphanumeric(c))
            part.append(c);
        else
            flush();
        i += U16_LENGTH(c);
    }
    flush();

    if (joined.isEmpty())
        return "app";
    std::string slug;
    firstCharacters(joined, kMaximumCharacters).toUTF8String(slug);
    return slug;
}

} // namespace registry
