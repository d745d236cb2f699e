#include "core/ParseJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

std::string nested(size_t depth, const std::string& inner = "")
{
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(ParseJson, RefusesTextNestedPastTheLimitAndOnlyThat)
{
    struct Case {
        std::string text;
        size_t maxDepth;
        bool parses;
    };
    const Case cases[] = {
        { "{}", 1, true },
        { "42", 0, true },
        { nested(256), core::kJsonDepthLimit, true },
        { nested(257), core::kJsonDepthLimit, false },
        { "{\"a\":" + nested(3) + "}", 3, false },
        { "[{\"a\":[]}]", 3, true },
        // Brackets inside strings are text, however they are escaped around.
        { "[\"" + std::string(300, '[') + "\"]", 2, true },
        { "[\"\\\"" + std::string(300, '{') + "\"]", 2, true },
        { "[\"\\\\\"," + nested(2) + "]", 2, false },
        { "[\"\\\\\"," + nested(1) + "]", 2, true },
        // Deep enough to overflow the stack of anything that walks it recursively.
        { nested(1000000), core::kJsonDepthLimit, false },
        { "{ not json", core::kJsonDepthLimit, false },
        { "[1, 2", core::kJsonDepthLimit, false },
        { "", core::kJsonDepthLimit, false },
    };
    for (const auto& c : cases) {
        auto parsed = core::parseJson(c.text, c.maxDepth);
        EXPECT_EQ(parsed.has_value(), c.parses) << c.text.substr(0, 40);
        EXPECT_EQ(core::parseOrderedJson(c.text, c.maxDepth).has_value(), c.parses) << c.text.substr(0, 40);
        if (!parsed.has_value()) {
            EXPECT_FALSE(parsed.error().message().empty());
        }
    }
    EXPECT_NE(core::parseJson(nested(300)).error().message().find("deeper than 256"), std::string::npos);
}

TEST(ParseJson, GivesTheValueAndTheOrderedFormKeepsKeyOrder)
{
    auto parsed = core::parseJson(R"({"b": [1, "x"], "a": null})");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed.value(), nlohmann::json({ { "a", nullptr }, { "b", { 1, "x" } } }));
    auto ordered = core::parseOrderedJson(R"({"b": 1, "a": 2})");
    ASSERT_TRUE(ordered.has_value());
    EXPECT_EQ(ordered.value().dump(), R"({"b":1,"a":2})");
}

} // namespace
