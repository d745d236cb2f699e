#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace builder {

// The language the person writes in, for the agent's reply: the request and
// the person's recent messages (oldest first; the request is the last of
// them too). The chat's canned answers ("Build it…", "Allow …", "Not
// now:…") are left out; from the newest back, texts are taken while the
// sample holds fewer than 12 words (words are runs between blanks). Fewer
// than 3 words give nothing; so does a recogniser that is not sure of one
// language, or is sure of it with a share of 60 % or less. The answer is the
// language's English name.
std::optional<std::string> detectLanguage(const std::string& text, const std::vector<std::string>& recentMessages);

// One of the chat's answers sent on the person's behalf: a plan's "Build it…",
// "Allow …" or "Not now:…".
bool isCannedAnswer(std::string_view text);

// The text that detectLanguage recognises.
std::string languageSample(const std::string& text, const std::vector<std::string>& recentMessages);

} // namespace builder
