#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(NumberText, TheWholeTextMustBeTheNumber)
{
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        { "90", 90 },
        { "1.5", 1.5 },
        { "1e2", 100 },
        { "-3", -3 },
        { "0x10", 16 },
        { "", std::nullopt },
        { " 20", std::nullopt },
        { "20 ", std::nullopt },
        { "20s", std::nullopt },
        { "1,5", std::nullopt },
        { "seconds", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::parseDouble(c.text), c.expected) << '"' << c.text << '"';
}

TEST(NumberText, SpellingsOfNaNAndInfinityAreNumbers)
{
    auto nan = core::parseDouble("nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
    EXPECT_EQ(core::parseDouble("inf"), INFINITY);
}
