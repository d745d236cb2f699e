#include "clipboard/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <string_view>

namespace clipboard {

namespace {

icu::UnicodeString fromUTF8(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

struct Regex::Pattern {
    std::unique_ptr<icu::RegexPattern> compiled;

    // A matcher over `text`, kept in `input` (which must outlive it); null when ICU refuses.
    std::unique_ptr<icu::RegexMatcher> matcher(const std::string& text, icu::UnicodeString& input) const
    {
        UErrorCode status = U_ZERO_ERROR;
        input = fromUTF8(text);
        std::unique_ptr<icu::RegexMatcher> made(compiled->matcher(input, status));
        return U_FAILURE(status) ? nullptr : std::move(made);
    }
};

Regex::Regex() = default;
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::matchesWhole(const std::string& text) const
{
    if (!m_pattern)
        return false;
    icu::UnicodeString input;
    auto matcher = m_pattern->matcher(text, input);
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher)
        return false;
    bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

std::optional<std::string> Regex::firstMatch(const std::string& text) const
{
    auto groups = firstMatchGroups(text);
    if (!groups)
        return std::nullopt;
    return std::move(groups->front());
}

std::optional<std::vector<std::string>> Regex::firstMatchGroups(const std::string& text) const
{
    if (!m_pattern)
        return std::nullopt;
    icu::UnicodeString input;
    auto matcher = m_pattern->matcher(text, input);
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    std::vector<std::string> groups;
    for (int32_t group = 0; group <= matcher->groupCount(); ++group) {
        auto part = matcher->group(group, status);
        if (U_FAILURE(status))
            return std::nullopt;
        groups.push_back(toUTF8(part));
    }
    return groups;
}

std::string Regex::replaceAll(const std::string& text, const std::string& replacement) const
{
    if (!m_pattern)
        return text;
    icu::UnicodeString input;
    auto matcher = m_pattern->matcher(text, input);
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher)
        return text;
    auto result = matcher->replaceAll(fromUTF8(replacement), status);
    return U_FAILURE(status) ? text : toUTF8(result);
}

std::string Regex::withoutMatch(const std::string& text) const
{
    if (!m_pattern)
        return text;
    icu::UnicodeString input;
    auto matcher = m_pattern->matcher(text, input);
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher)
        return text;
    auto result = matcher->replaceFirst(icu::UnicodeString(), status);
    return U_FAILURE(status) ? text : toUTF8(result);
}

core::Result<Regex> makeRegex(const std::string& pattern, Regex::Case letterCase)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError error {};
    uint32_t flags = letterCase == Regex::Case::Insensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(fromUTF8(pattern), flags, error, status));
    if (U_FAILURE(status) || !compiled)
        return core::Error("The regular expression \"" + pattern + "\" does not compile: " + u_errorName(status) + ".");
    Regex regex;
    regex.m_pattern = std::make_unique<Regex::Pattern>(Regex::Pattern { std::move(compiled) });
    return regex;
}

} // namespace clipboard
