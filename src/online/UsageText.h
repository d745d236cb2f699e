#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace online {

// A free text made fit to leave this computer in a usage record: trimmed,
// quoted parts, e-mail addresses, links, paths, ids, key-like tokens, digits
// and runs of white space replaced by markers, then cut to `maxLength`
// characters. Key-like: a known key prefix (ghp_, sk-, xoxb-, AKIA …) and
// what follows, or a long run of letters, digits, `_` and `-`.
std::string scrubUsageText(std::string_view text, size_t maxLength);

// Only the e-mail addresses, links, paths and key-like tokens replaced,
// untrimmed, then cut.
std::string scrubShortText(std::string_view text, size_t maxLength);

// Only the key-like tokens replaced, then cut.
std::string scrubKeys(std::string_view text, size_t maxLength);

// The kind of a failed builder request's error, from the words of its text:
// "cli_unknown_option", "no_session", "usage_limit", "auth", "timeout",
// "cli_missing" or "cli_error".
std::string builderErrorKind(std::string_view text);

} // namespace online
