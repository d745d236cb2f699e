#include "host/PageErrorList.h"

#include <gtest/gtest.h>

namespace {

using host::PageErrorList;

std::string error(int n, size_t size = 0)
{
    auto text = "error: number " + std::to_string(n);
    if (text.size() < size)
        text.append(size - text.size(), '.');
    return text;
}

size_t bytesOf(const PageErrorList& list)
{
    size_t bytes = 0;
    for (const auto& entry : list.entries())
        bytes += entry.size();
    return bytes;
}

TEST(PageErrorListTest, KeepsTheNewestErrorsWithinBothBounds)
{
    struct Case {
        const char* name;
        int count;
        size_t size;
        size_t kept; // errors kept besides the note
    };
    const std::vector<Case> cases = {
        { "few and small", 3, 0, 3 },
        { "exactly the count", 100, 0, 100 },
        { "many small ones", 300, 0, 99 },
        { "a few of a megabyte each", 300, 1024 * 1024, 15 },
        { "many of four kilobytes", 100, 4 * 1024, 63 },
    };
    for (const auto& c : cases) {
        PageErrorList list;
        for (int n = 1; n <= c.count; ++n)
            list.append(error(n, c.size));
        const auto& entries = list.entries();
        EXPECT_LE(entries.size(), PageErrorList::kMaxEntries) << c.name;
        EXPECT_LE(bytesOf(list), PageErrorList::kMaxBytes) << c.name;
        size_t dropped = static_cast<size_t>(c.count) - c.kept;
        EXPECT_EQ(list.droppedCount(), dropped) << c.name;
        ASSERT_EQ(entries.size(), c.kept + (dropped ? 1 : 0)) << c.name;
        if (dropped) {
            EXPECT_EQ(entries.front(), std::to_string(dropped) + " earlier errors were not kept") << c.name;
        }
        // The newest error is last, and the ones kept are the newest in order.
        EXPECT_EQ(entries.back().substr(0, error(c.count).size()), error(c.count)) << c.name;
        EXPECT_EQ(entries[dropped ? 1 : 0].substr(0, error(static_cast<int>(dropped) + 1).size() + 1),
            error(static_cast<int>(dropped) + 1) + (c.size ? "." : ""))
            << c.name;
        for (const auto& entry : entries)
            EXPECT_LE(entry.size(), PageErrorList::kMaxEntryBytes + 64) << c.name;
    }
}

TEST(PageErrorListTest, TheReportedCursorFollowsDroppedErrorsAndAClearStartsOver)
{
    PageErrorList list;
    for (int n = 1; n <= 10; ++n)
        list.append(error(n));
    list.markReported();
    EXPECT_EQ(list.cursor(), 10);
    for (int n = 11; n <= 100; ++n)
        list.append(error(n));
    EXPECT_EQ(list.cursor(), 10);

    // One more drops errors 1 and 2, making room for the note; five more drop errors 3 to 7.
    list.append(error(101));
    EXPECT_EQ(list.entries()[list.cursor()], error(11)) << "the first error not yet reported";
    for (int n = 102; n <= 106; ++n)
        list.append(error(n));
    EXPECT_EQ(list.entries().front(), "7 earlier errors were not kept");
    EXPECT_EQ(list.entries()[list.cursor()], error(11));

    list.clear();
    EXPECT_TRUE(list.entries().empty());
    EXPECT_EQ(list.cursor(), 0);
    EXPECT_EQ(list.droppedCount(), 0u);
    list.append(error(1));
    EXPECT_EQ(list.entries(), std::vector<std::string> { error(1) });
}

} // namespace
