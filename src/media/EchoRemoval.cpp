#include "media/EchoRemoval.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace media {

namespace {

// User-perceived characters.
std::size_t graphemes(const icu::UnicodeString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return static_cast<std::size_t>(text.countChar32());
    iterator->setText(text);
    std::size_t count = 0;
    for (auto at = iterator->next(); at != icu::BreakIterator::DONE; at = iterator->next())
        ++count;
    return count;
}

std::size_t graphemes(const std::string& text)
{
    return graphemes(icu::UnicodeString::fromUTF8(text));
}

std::string joined(const std::vector<std::string>& pieces)
{
    std::string text;
    for (const auto& piece : pieces)
        text += piece;
    return text;
}

std::string trimmedOf(const std::string& text, const char* characters)
{
    auto first = text.find_first_not_of(characters);
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

// How many "me" words from i on match "them" words from p on, passing over
// empty words and one mismatching pair that is followed by a match.
std::size_t runLength(const std::vector<std::string>& me, std::size_t i, const std::vector<std::string>& them, std::size_t p)
{
    const auto n = me.size();
    std::size_t j = i, q = p;
    for (;;) {
        if (q == them.size())
            return j - i;
        while (j < n && me[j].empty())
            ++j;
        if (j == n)
            return n - i;
        if (EchoRemoval::matches(me[j], them[q])) {
            ++j;
            ++q;
            if (j == n)
                return n - i;
            continue;
        }
        if (j + 1 == n || q + 1 == them.size())
            return j - i;
        if (EchoRemoval::matches(me[j + 1], them[q + 1])) {
            ++j;
            ++q;
            continue;
        }
        return j - i;
    }
}

} // namespace

std::vector<std::string> EchoRemoval::words(const std::string& text)
{
    auto unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposing = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status))
        unicode = decomposing->normalize(unicode, status);
    std::vector<std::string> found;
    icu::UnicodeString piece;
    auto flush = [&] {
        if (graphemes(piece) >= 2) {
            std::string utf8;
            found.push_back(piece.toUTF8String(utf8));
        }
        piece.remove();
    };
    for (int32_t at = 0; at < unicode.length();) {
        UChar32 character = unicode.char32At(at);
        at += U16_LENGTH(character);
        if (u_charType(character) == U_NON_SPACING_MARK)
            continue;
        if (u_isalpha(character) || u_isdigit(character))
            piece.append(character);
        else
            flush();
    }
    flush();
    return found;
}

std::map<std::string, std::vector<std::size_t>> EchoRemoval::wordPositions(const std::vector<std::string>& words)
{
    std::map<std::string, std::vector<std::size_t>> positions;
    for (std::size_t at = 0; at < words.size(); ++at)
        positions[words[at]].push_back(at);
    return positions;
}

bool EchoRemoval::matches(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    if (graphemes(a) < 3 || graphemes(b) < 3)
        return false;
    return a.starts_with(b) || b.starts_with(a);
}

bool EchoRemoval::isNearby(const ConversationSegment& them, const ConversationSegment& me)
{
    const auto near = std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(kNearSeconds));
    return them.end > me.start - near && them.start < me.end + near;
}

std::optional<ConversationSegment> EchoRemoval::stripEcho(const ConversationSegment& me, const std::vector<ConversationSegment>& them)
{
    std::vector<std::string> themWords;
    for (const auto& segment : them) {
        if (!isNearby(segment, me))
            continue;
        auto more = words(segment.text);
        themWords.insert(themWords.end(), more.begin(), more.end());
    }
    bool anyNear = false;
    for (const auto& segment : them)
        anyNear = anyNear || isNearby(segment, me);
    if (!anyNear)
        return me;
    auto positions = wordPositions(themWords);

    std::vector<std::string> raw;
    for (std::size_t at = 0; at <= me.text.size();) {
        auto space = me.text.find(' ', at);
        if (space == std::string::npos)
            space = me.text.size();
        if (space > at)
            raw.push_back(me.text.substr(at, space - at));
        at = space + 1;
    }
    std::vector<std::string> folded;
    for (const auto& word : raw)
        folded.push_back(joined(words(word)));

    std::vector<bool> removed(raw.size(), false);
    bool anyRemoved = false;
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t best = 0;
        auto found = folded[i].empty() ? positions.end() : positions.find(folded[i]);
        if (found != positions.end())
            for (auto p : found->second)
                best = std::max(best, runLength(folded, i, themWords, p));
        if (best >= 3) {
            for (std::size_t k = i; k < i + best; ++k)
                removed[k] = true;
            anyRemoved = true;
            i += best;
        } else {
            ++i;
        }
    }
    std::string kept;
    for (std::size_t at = 0; at < raw.size(); ++at)
        if (!removed[at])
            kept += (kept.empty() ? "" : " ") + raw[at];
    if (words(kept).size() < 2)
        return std::nullopt;
    if (!anyRemoved)
        return me;
    auto shortened = me;
    shortened.text = trimmedOf(kept, " ,.;");
    return shortened;
}

} // namespace media
