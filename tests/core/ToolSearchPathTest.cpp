#include "core/ToolSearchPath.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolSearchPath, TheToolFoldersGoInFront)
{
    struct Case {
        std::optional<std::string> inherited;
        const char* path;
    };
    const Case cases[] = {
        { "/usr/sbin:/usr/bin", "/home/p/.local/bin:/usr/local/bin:/usr/sbin:/usr/bin" },
        { std::nullopt, "/home/p/.local/bin:/usr/local/bin:/usr/bin:/bin" },
        // An empty PATH would end in ":", the working folder.
        { "", "/home/p/.local/bin:/usr/local/bin:/usr/bin:/bin" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::toolSearchPath(c.inherited, "/home/p"), c.path) << c.inherited.value_or("(none)");
}

} // namespace
