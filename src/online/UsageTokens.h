#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>

namespace online {

// The tokens and turns a builder request has used so far.
struct UsageTokens {
    long long input = 0;
    long long output = 0;
    long long cacheRead = 0;
    long long cacheWrite = 0;
    long long cacheWrite1h = 0;
    long long turns = 0;
    std::map<std::string, long long> byModel; // output tokens by model name

    bool operator==(const UsageTokens&) const = default;
};

// Adds the counts of one result line of the agent to `tokens`. Only integers
// count; a line without a "usage" object adds nothing at all.
void parseBuilderTokens(UsageTokens& tokens, const nlohmann::json& line);

// The counts as properties of a finished request: the six counts and, when
// any model is listed, "model", the one with the most output tokens (the
// first met among equals), cut to 60 characters.
nlohmann::json tokenProperties(const UsageTokens& tokens);

} // namespace online
