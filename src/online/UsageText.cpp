#include "online/UsageText.h"

#include "core/Pattern.h"
#include "online/UsageKeys.h"
#include "registry/UnicodeText.h"

#include <initializer_list>
#include <utility>

namespace online {

namespace {

struct Replacement {
    core::Pattern pattern;
    const char* marker;
};

const Replacement& quoted()
{
    static const Replacement replacement { core::Pattern::fixed("'[^']*'|\"[^\"]*\"|«[^»]*»|“[^”]*”|`[^`]*`"), "‹…›" };
    return replacement;
}
const Replacement& email()
{
    static const Replacement replacement { core::Pattern::fixed("[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}"), "‹email›" };
    return replacement;
}
const Replacement& url()
{
    static const Replacement replacement { core::Pattern::fixed("https?://\\S+"), "‹url›" };
    return replacement;
}
const Replacement& path()
{
    static const Replacement replacement { core::Pattern::fixed("(~|/)[^\\s:]*/[^\\s:]*"), "‹path›" };
    return replacement;
}
const Replacement& identifier()
{
    static const Replacement replacement { core::Pattern::fixed("\\b[0-9a-f]{8}-[0-9a-f-]{27}\\b"), "‹id›" };
    return replacement;
}
const Replacement& digits()
{
    static const Replacement replacement { core::Pattern::fixed("\\d+"), "#" };
    return replacement;
}
const Replacement& spaces()
{
    static const Replacement replacement { core::Pattern::fixed("\\s+"), " " };
    return replacement;
}

std::string replacingAll(std::string text, std::initializer_list<const Replacement*> replacements)
{
    for (const auto* replacement : replacements) {
        auto replaced = replacement->pattern.replaceAll(text, replacement->marker);
        if (replaced.has_value())
            text = std::move(replaced.value());
    }
    return text;
}

bool containsAny(const std::string& text, std::initializer_list<std::string_view> phrases)
{
    for (auto phrase : phrases)
        if (text.find(phrase) != std::string::npos)
            return true;
    return false;
}

} // namespace

std::string scrubUsageText(std::string_view text, size_t maxLength)
{
    auto scrubbed = replacingAll(registry::UnicodeText::trimmed(text),
        { &quoted(), &email(), &url(), &path(), &identifier(), &digits(), &spaces() });
    return registry::UnicodeText::prefix(scrubbed, maxLength);
}

std::string scrubShortText(std::string_view text, size_t maxLength)
{
    auto scrubbed = replacingAll(std::string(text), { &email(), &url(), &path() });
    return registry::UnicodeText::prefix(scrubbed, maxLength);
}

std::string builderErrorKind(std::string_view text)
{
    auto lower = registry::UnicodeText::lowercased(text);
    if (containsAny(lower, { UsageKeys::kUnknownOptionPhrase }))
        return "cli_unknown_option";
    if (containsAny(lower, { "no conversation found" }))
        return "no_session";
    if (containsAny(lower, { "usage limit", UsageKeys::kRateLimitPhrase, "limit reached" }))
        return "usage_limit";
    if (containsAny(lower, { "not logged in", "authentication", "login" }))
        return "auth";
    if (containsAny(lower, { UsageKeys::kTimedOutPhrase, "timeout" }))
        return "timeout";
    if (containsAny(lower, { "could not start" }))
        return UsageKeys::kMissingToolKind;
    return "cli_error";
}

} // namespace online
