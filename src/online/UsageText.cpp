#include "online/UsageText.h"

#include "core/Pattern.h"
#include "online/UsageKeys.h"
#include "registry/UnicodeText.h"

#include <initializer_list>
#include <utility>

namespace online {

namespace {

constexpr const char* kKeyMarker = "‹key›";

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
// Tokens that open as well-known services' keys and tokens do: code hosts,
// AI services, payments, chat, cloud providers and package registries.
const Replacement& keyPrefix()
{
    static const Replacement replacement { core::Pattern::fixed("\\b(?:gh[pousr]_|github_pat_|glpat-|sk-|[sr]k_(?:live|test)_|xox[abposr]-|xapp-|"
                                                                "AKIA|ASIA|AIza|hf_|npm_)[A-Za-z0-9_-]{8,}+"),
        kKeyMarker };
    return replacement;
}
// Long runs of letters, digits, `_` and `-`: 32 or more, or 20 or more that
// mix letters and digits. Words and error codes are shorter, or lack digits.
const Replacement& keyLike()
{
    static const Replacement replacement { core::Pattern::fixed("(?<![A-Za-z0-9_-])(?:[A-Za-z0-9_-]{32,}+|"
                                                                "(?=[A-Za-z_-]*+[0-9])(?=[0-9_-]*+[A-Za-z])[A-Za-z0-9_-]{20,}+)(?![A-Za-z0-9_-])"),
        kKeyMarker };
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
        { &quoted(), &email(), &url(), &path(), &identifier(), &keyPrefix(), &keyLike(), &digits(), &spaces() });
    return registry::UnicodeText::prefix(scrubbed, maxLength);
}

std::string scrubShortText(std::string_view text, size_t maxLength)
{
    auto scrubbed = replacingAll(std::string(text), { &email(), &url(), &path(), &keyPrefix(), &keyLike() });
    return registry::UnicodeText::prefix(scrubbed, maxLength);
}

std::string scrubKeys(std::string_view text, size_t maxLength)
{
    return registry::UnicodeText::prefix(replacingAll(std::string(text), { &keyPrefix(), &keyLike() }), maxLength);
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
