#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace core {
class EventLoop;
}

namespace builder::AppAI {

// Why an answer failed, as one plain sentence for the person or the page.
struct Failure {
    std::string description;
    bool outOfCredits = false; // the credits engine answered 402
};

// One image handed over with a question, passed on undecoded.
struct Picture {
    std::string mediaType;
    std::string base64;
};

struct Answer {
    std::string text;
    std::string engine; // the engine that answered
    bool cutByCredits = false; // the proxy capped the length and the answer stopped there
};

using Outcome = std::variant<Answer, Failure>;
using Completion = std::function<void(Outcome)>;

// How an engine reports its one outcome: the answer's text or the failure's
// sentence, the flag (cutByCredits for an answer, outOfCredits for a failure)
// and whether it failed. Callable from any thread.
using Report = std::function<void(std::string text, bool flag, bool failed)>;

// The engines' short names, also stored in app settings.
inline constexpr const char* kMacEngine = "mac";
inline constexpr const char* kCreditsEngine = "credits";
inline constexpr const char* kClaudeEngine = "claude";
inline constexpr const char* kAPIEngine = "api";

struct Question {
    std::string prompt;
    std::optional<std::string> system;
    bool best = false;
    std::optional<std::string> model; // "opus", "sonnet", "haiku" or a full name
    std::optional<std::string> effort;
    std::optional<std::string> engine; // the app's engine
    std::optional<std::string> source; // for the credits engine's source header
    std::vector<Picture> images;
};

// Hands the outcome to the completion on the main loop, on a later turn.
void deliverAIResult(core::EventLoop& mainLoop, std::string text, bool flag, bool failed, const std::string& engine,
    Completion completion);
// A report bound to an engine and a completion, through deliverAIResult.
Report reportFor(core::EventLoop& mainLoop, const std::string& engine, Completion completion);

// The engine that answers a question when `available` are usable, or the
// sentence of the immediate refusal. `displayName` stands in the sentences.
std::variant<std::string, Failure> chooseAIEngine(const Question& question, const std::vector<std::string>& available,
    const std::string& displayName);

// The answer read as JSON: bare, in a code fence, or the outermost object or
// array inside prose; nothing when no part of it parses.
std::optional<nlohmann::json> parseJSONAnswer(const std::string& text);

} // namespace builder::AppAI
