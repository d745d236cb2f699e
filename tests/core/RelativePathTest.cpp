#include "core/RelativePath.h"

#include <gtest/gtest.h>

TEST(RelativePath, KeepsPathsInsideTheirFolder)
{
    struct Case {
        const char* path;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        { "index.html", "index.html" },
        { "features/timer/feature.json", "features/timer/feature.json" },
        { "", std::nullopt },
        { "/etc/passwd", std::nullopt },
        { "../x", std::nullopt },
        { "a/../../x", std::nullopt },
        { "a/../b", std::nullopt },
        { "./a", std::nullopt },
        { "a//b", std::nullopt },
        { "a/", std::nullopt },
        { "..", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::pathInsideFolder(c.path), c.expected) << c.path;
}
