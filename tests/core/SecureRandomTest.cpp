#include "core/SecureRandom.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(SecureRandomTest, GivesTheBytesAskedAndNeverTheSameTwice)
{
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        auto bytes = core::secureRandomBytes(32);
        ASSERT_TRUE(bytes.has_value()) << bytes.error().message();
        EXPECT_EQ(bytes.value().size(), 32u);
        seen.insert(bytes.value());
    }
    EXPECT_EQ(seen.size(), 8u);
    auto none = core::secureRandomBytes(0);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none.value().empty());
}

} // namespace
