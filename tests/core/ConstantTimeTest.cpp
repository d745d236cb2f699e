#include "core/ConstantTime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConstantTimeTest, EqualOnlyWhenEveryByteAndTheLengthAgree)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string given, secret;
        bool equal;
    } cases[] = {
        { "the same", "0123456789abcdef", "0123456789abcdef", true },
        { "the first byte differs", "x123456789abcdef", "0123456789abcdef", false },
        { "the last byte differs", "0123456789abcdex", "0123456789abcdef", false },
        { "a prefix", "0123", "0123456789abcdef", false },
        { "longer", "0123456789abcdef0", "0123456789abcdef", false },
        { "a zero byte counts", "ab\0d"s, "ab\0c"s, false },
        { "both empty", "", "", true },
        { "empty against a secret", "", "secret", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::constantTimeEquals(c.given, c.secret), c.equal) << c.name;
}

} // namespace
