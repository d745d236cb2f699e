#include "host/ClipboardItem.h"

#include <gtest/gtest.h>

namespace {

using host::ClipboardItemType;

TEST(ClipboardItemTest, KindsReadBackFromTheirStoredNames)
{
    for (auto [type, rawValue] : { std::pair { ClipboardItemType::Text, "text" }, std::pair { ClipboardItemType::Image, "image" },
             std::pair { ClipboardItemType::File, "file" }, std::pair { ClipboardItemType::Link, "link" } }) {
        EXPECT_EQ(host::clipboardItemTypeRawValue(type), rawValue);
        EXPECT_EQ(host::clipboardItemTypeFromRawValue(rawValue), type);
    }
    for (const char* other : { "Text", "url", "", "colour" })
        EXPECT_FALSE(host::clipboardItemTypeFromRawValue(other)) << other;
}

TEST(ClipboardItemTest, EntriesAreEqualByIdAlone)
{
    host::ClipboardItem first;
    first.id = 7;
    first.textContent = "one";
    first.orderIndex = 1.5;
    auto second = first;
    second.textContent = "two";
    second.type = ClipboardItemType::Link;
    second.orderIndex = 0.25;
    EXPECT_EQ(first, second);
    second.id = 8;
    second.textContent = "one";
    EXPECT_NE(first, second);
}

} // namespace
