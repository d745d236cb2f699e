#include "core/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

TEST(UuidTest, VersionFourInLowerCaseAndNeverRepeated)
{
    static const std::regex shape("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        auto uuid = core::makeUUID();
        ASSERT_TRUE(uuid.has_value());
        EXPECT_TRUE(std::regex_match(uuid.value(), shape)) << uuid.value();
        EXPECT_TRUE(seen.insert(uuid.value()).second) << uuid.value();
    }
}
