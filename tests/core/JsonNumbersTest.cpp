#include "core/JsonNumbers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST(JsonNumbers, IntegersThatFitAndNothingElse)
{
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    } cases[] = {
        { "5", 5 },
        { "-3", -3 },
        { "9223372036854775807", INT64_MAX },
        { "-9223372036854775808", INT64_MIN },
        { "9223372036854775808", std::nullopt },
        { "18446744073709551615", std::nullopt },
        { "1.5", std::nullopt },
        { "2.0", std::nullopt },
        { "\"5\"", std::nullopt },
        { "null", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::jsonInteger(nlohmann::json::parse(c.json)), c.expected) << c.json;
}
