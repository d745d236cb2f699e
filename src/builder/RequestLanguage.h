#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class EventLoop;
}

namespace builder {

// The language the person writes in, for the agent's reply: the request and
// the person's recent messages (oldest first; the request is the last of
// them too). The chat's canned answers ("Build it…", "Allow …", "Not
// now:…") are left out; from the newest back, texts are taken while the
// sample holds fewer than 12 words (words are runs between blanks). Fewer
// than 3 words give nothing; so does a recogniser that is not sure of one
// language, or is sure of it with a share of 60 % or less. The answer is the
// language's English name. The recogniser is a module loaded by the first
// call, which reads files: any thread but the main one.
std::optional<std::string> detectLanguage(const std::string& text, const std::vector<std::string>& recentMessages);
// The same from the main loop: the recognition runs on a worker, and `then`
// gets its answer on the main loop.
void detectLanguage(core::EventLoop& loop, std::string text, std::vector<std::string> recentMessages,
    std::function<void(std::optional<std::string>)> then);

// One of the chat's answers sent on the person's behalf: a plan's "Build it…",
// "Allow …" or "Not now:…".
bool isCannedAnswer(std::string_view text);

// The text that detectLanguage recognises.
std::string languageSample(const std::string& text, const std::vector<std::string>& recentMessages);

} // namespace builder
