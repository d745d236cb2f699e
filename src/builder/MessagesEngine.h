#pragma once

#include "builder/AppAI.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace builder {

// A Messages API request before its body: where it goes, how long it may
// take and the engine's own headers, in the order they are sent.
struct MessagesRequest {
    std::string address;
    std::chrono::seconds timeLimit { 120 };
    std::vector<std::pair<std::string, std::string>> headers;
};

// What came back: the body when any arrived, the HTTP status, the headers
// (names in lower case) and the transport's error sentence when it failed.
struct MessagesReply {
    std::optional<std::string> body;
    long status = 0;
    std::map<std::string, std::string> headers;
    std::optional<std::string> transportError;
};

inline constexpr const char* kMessagesPath = "/v1/messages";
inline constexpr const char* kCreditsMessagesPath = "/functions/v1/ai/v1/messages";
inline constexpr const char* kAnthropicVersion = "2023-06-01";
inline constexpr int kMaxTokens = 4096;

// The model sent for the model asked and the quality.
std::string messagesModel(const std::optional<std::string>& model, bool best);
// The request body: model, max_tokens, one user message and the system prompt when given.
nlohmann::json messagesRequestBody(const AppAI::Question& question);

// Reads one reply and reports once: the joined texts, or a failure sentence
// that starts with the label.
void parseCreditsAIReply(const MessagesReply& reply, const AppAI::Report& report, const std::string& label);

// Adds the common headers and the body to the request and sends it on a
// worker; the reply goes to parseCreditsAIReply. Returns at once.
void anthropicMessagesRequest(MessagesRequest request, const std::string& label, const AppAI::Question& question,
    AppAI::Report report);

// Where the maker's proxy is and the publishable key it wants.
struct CreditsBackend {
    std::string host;
    std::string publishableKey;
};

// Sends the question to the maker's proxy with the account's access token;
// without one it fails at once, naming the display name.
void creditsAIRequest(const std::optional<std::string>& accessToken, const CreditsBackend& backend,
    const std::string& displayName, const AppAI::Question& question, AppAI::Report report);

// Sends the request and waits for the whole reply; for a worker thread.
MessagesReply sendMessagesRequest(const MessagesRequest& request, const std::string& body);

} // namespace builder
