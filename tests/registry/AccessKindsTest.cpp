#include "registry/AccessKinds.h"

#include <gtest/gtest.h>

namespace {

using registry::AccessKinds;

TEST(AccessKindsTest, LabelsInsideASentenceAreLowerCasedExceptAI)
{
    const std::pair<const char*, const char*> cases[] = {
        { "files", "files" },
        { "typing", "what you type" },
        { "ai", "AI" },
        { "shell", "full access to your computer" },
        { "mcp", "mcp tools" },
    };
    for (const auto& [kind, label] : cases)
        EXPECT_EQ(AccessKinds::accessLabel(kind), label) << kind;
    // No row: the kind itself, never a crash.
    EXPECT_EQ(AccessKinds::accessLabel("menuBar"), "menuBar");
}

TEST(AccessKindsTest, BoldLabelsKeepTheTableCaseAndSkipKindsWithoutARow)
{
    EXPECT_EQ(AccessKinds::boldLabel("shell"), "**Full access to your computer**");
    EXPECT_EQ(AccessKinds::boldLabel("files"), "**Files**");
    EXPECT_EQ(AccessKinds::boldLabel("surfaces"), std::nullopt);
    EXPECT_EQ(AccessKinds::boldLabel("Files"), std::nullopt);
}

} // namespace
