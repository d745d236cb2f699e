#include "online/UsageTokens.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

struct TokensCase {
    const char* name;
    std::vector<json> lines;
    online::UsageTokens expected;
};

void PrintTo(const TokensCase& tokensCase, std::ostream* out)
{
    *out << tokensCase.name;
}

class ParseBuilderTokens : public ::testing::TestWithParam<TokensCase> {
};

TEST_P(ParseBuilderTokens, AddsTheCountsOfResultLines)
{
    online::UsageTokens tokens;
    for (const auto& line : GetParam().lines)
        online::parseBuilderTokens(tokens, line);
    EXPECT_EQ(tokens, GetParam().expected);
}

const json kFullLine = json::parse(R"({"type": "result", "num_turns": 3,
    "usage": {"input_tokens": 10, "output_tokens": 20, "cache_read_input_tokens": 30,
              "cache_creation_input_tokens": 40, "cache_creation": {"ephemeral_1h_input_tokens": 50, "ephemeral_5m_input_tokens": 7}},
    "modelUsage": {"claude-sonnet": {"outputTokens": 5, "inputTokens": 9}, "claude-haiku": {}}})");

INSTANTIATE_TEST_SUITE_P(Lines, ParseBuilderTokens,
    ::testing::Values(
        TokensCase { "EveryMember", { kFullLine }, { 10, 20, 30, 40, 50, 3, { { "claude-sonnet", 5 }, { "claude-haiku", 0 } } } },
        TokensCase { "LinesAddUp", { kFullLine, kFullLine }, { 20, 40, 60, 80, 100, 6, { { "claude-sonnet", 10 }, { "claude-haiku", 0 } } } },
        TokensCase { "NoUsageAddsNothingNotEvenTurns",
            { json::parse(R"({"num_turns": 4, "modelUsage": {"m": {"outputTokens": 1}}})") }, {} },
        TokensCase { "UsageNotAnObject", { json::parse(R"({"num_turns": 4, "usage": [1]})") }, {} },
        TokensCase { "OnlyInputTokens", { json::parse(R"({"usage": {"input_tokens": 10}})"), json::parse(R"({"usage": {"input_tokens": 10}})") },
            { .input = 20 } },
        TokensCase { "CacheCreationAsANumber", { json::parse(R"({"usage": {"cache_creation": 12, "output_tokens": 1}})") }, { .output = 1 } },
        TokensCase { "OnlyIntegersCount",
            { json::parse(R"({"num_turns": 1.5, "usage": {"input_tokens": "10", "output_tokens": 2.0, "cache_read_input_tokens": true,
                "cache_creation_input_tokens": -3}, "modelUsage": {"m": {"outputTokens": "7"}}})") },
            { .cacheWrite = -3, .byModel = { { "m", 0 } } } },
        TokensCase { "ModelUsageOfAnotherShape",
            { json::parse(R"({"usage": {}, "num_turns": 1, "modelUsage": {"m": {"outputTokens": 5}, "n": 3}})") }, { .turns = 1 } },
        TokensCase { "NotAnObject", { json::parse(R"([{"usage": {"input_tokens": 1}}])"), json::object() }, {} }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

online::UsageTokens oneTurnBy(std::map<std::string, long long> byModel)
{
    online::UsageTokens tokens;
    tokens.turns = 1;
    tokens.byModel = std::move(byModel);
    return tokens;
}

TEST(TokenProperties, TheCountsAndTheModelWithTheMostOutput)
{
    struct Case {
        const char* name;
        online::UsageTokens tokens;
        json expected;
    } cases[] = {
        { "no model", { 1, 2, 3, 4, 5, 6 },
            { { "tokens_input", 1 }, { "tokens_output", 2 }, { "tokens_cache_read", 3 }, { "tokens_cache_write", 4 },
                { "tokens_cache_write_1h", 5 }, { "turns", 6 } } },
        { "the largest count wins", oneTurnBy({ { "a-model", 5 }, { "b-model", 9 }, { "c-model", 0 } }),
            { { "tokens_input", 0 }, { "tokens_output", 0 }, { "tokens_cache_read", 0 }, { "tokens_cache_write", 0 },
                { "tokens_cache_write_1h", 0 }, { "turns", 1 }, { "model", "b-model" } } },
        { "a model listed with nothing still names one", oneTurnBy({ { "only", 0 } }),
            { { "tokens_input", 0 }, { "tokens_output", 0 }, { "tokens_cache_read", 0 }, { "tokens_cache_write", 0 },
                { "tokens_cache_write_1h", 0 }, { "turns", 1 }, { "model", "only" } } },
        { "a long name is cut to 60 characters", oneTurnBy({ { std::string(80, 'm'), 1 } }),
            { { "tokens_input", 0 }, { "tokens_output", 0 }, { "tokens_cache_read", 0 }, { "tokens_cache_write", 0 },
                { "tokens_cache_write_1h", 0 }, { "turns", 1 }, { "model", std::string(60, 'm') } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(online::tokenProperties(c.tokens), c.expected) << c.name;
}

} // namespace
