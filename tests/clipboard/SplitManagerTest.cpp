#include "clipboard/DatabaseManager.h"
#include "clipboard/HistoryFixture.h"
#include "clipboard/PinManager.h"
#include "clipboard/SplitManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using clipboard::DatabaseManager;
using clipboard::SplitManager;
using host::ClipboardItem;

struct Entry {
    double orderIndex;
    bool pinned = false;
};

struct SplitTest : test::HistoryFixture {
    std::int64_t add(const std::string& text, Entry entry)
    {
        ClipboardItem item;
        item.textContent = text;
        item.preview = text;
        item.sourceApp = "Editor";
        item.sourceURL = "https://example.com/page";
        item.createdAt = std::chrono::system_clock::now();
        item.isPinned = entry.pinned;
        item.orderIndex = entry.orderIndex;
        return DatabaseManager::shared().insert(item).value();
    }
    // The list as the app shows it, each entry by its title or preview.
    std::vector<std::string> list()
    {
        std::vector<std::string> shown;
        for (const auto& item : DatabaseManager::shared().fetchRecentItems(500))
            shown.push_back(item.customTitle.value_or(item.preview));
        return shown;
    }
};

TEST_F(SplitTest, PiecesLandRightBelowTheirSource)
{
    struct Case {
        const char* name;
        std::vector<Entry> others;
        Entry parent;
        const char* text;
        std::vector<double> pieceOrders;
    };
    const std::vector<Case> cases {
        { "between the parent and the next unpinned entry", { { 4 } }, { 10 }, "a,b", { 8, 6 } },
        { "down to zero when nothing is below", {}, { 10 }, "a,b,c", { 7.5, 5, 2.5 } },
        { "an equal order index is not the next entry", { { 10 }, { 4 } }, { 10 }, "a,b", { 8, 6 } },
        { "pinned entries below don't count for an unpinned parent", { { 9, true }, { 4 } }, { 10 }, "a,b", { 8, 6 } },
        { "a pinned parent's pieces top the unpinned ones", { { 42 }, { 3 } }, { 20, true }, "a,b,c", { 45, 44, 43 } },
        { "a parent at zero puts its pieces on top, the last highest", { { 5 } }, { 0 }, "a,b,c", { 7, 8, 9 } },
    };
    for (const auto& c : cases) {
        test::TestEnvironment fresh;
        for (const auto& other : c.others)
            add("other", other);
        auto parentId = add(c.text, c.parent);
        auto parent = DatabaseManager::shared().loadFullItem(parentId).value();
        // A parent inserted at 0 was put on top; the split works from the order it is given.
        parent.orderIndex = c.parent.orderIndex;

        std::vector<std::int64_t> created;
        SplitManager::splitIntoItems(parent, ",", [&](const std::vector<std::int64_t>& ids) { created = ids; });
        std::vector<double> orders;
        for (auto id : created)
            orders.push_back(DatabaseManager::shared().loadFullItem(id)->orderIndex);
        EXPECT_EQ(orders, c.pieceOrders) << c.name;
        auto kept = DatabaseManager::shared().loadFullItem(parentId);
        EXPECT_EQ(kept->isPinned, c.parent.pinned) << c.name;
    }
}

TEST_F(SplitTest, EachPieceIsATitledUnpinnedTextEntryUnderItsSource)
{
    add("older", { 4 });
    std::string longPiece;
    for (int i = 0; i < 120; ++i)
        longPiece += "é";
    auto parentId = add("https://example.com/a/" + longPiece, { 10, true });
    auto parent = DatabaseManager::shared().loadFullItem(parentId).value();
    parent.type = host::ClipboardItemType::Link;

    std::vector<std::int64_t> created;
    SplitManager::splitIntoItems(parent, "/", [&](const std::vector<std::int64_t>& ids) { created = ids; });
    ASSERT_EQ(created.size(), 4u);
    auto piece = DatabaseManager::shared().loadFullItem(created.back()).value();
    EXPECT_EQ(piece.type, host::ClipboardItemType::Text);
    EXPECT_EQ(piece.textContent, longPiece);
    EXPECT_EQ(piece.customTitle, "⤷ " + longPiece);
    EXPECT_EQ(piece.preview, longPiece.substr(0, 200)) << "100 two-byte characters";
    EXPECT_FALSE(piece.isPinned);
    EXPECT_FALSE(piece.pinnedAt);
    EXPECT_EQ(piece.sourceApp, "Editor");
    EXPECT_EQ(piece.sourceURL, "https://example.com/page");
    EXPECT_EQ(piece.createdAt, parent.createdAt);
    EXPECT_EQ(list(), (std::vector<std::string> { parent.preview, "⤷ https:", "⤷ example.com", "⤷ a", "⤷ " + longPiece, "older" }));
    EXPECT_TRUE(log.contains("  Child 1: orderIndex=14.000000 (parent isPinned=true)"));
    EXPECT_TRUE(log.contains("SplitManager: Created 4 new items below parent"));
}

TEST_F(SplitTest, WhatIsLeftToSplitDecidesWhetherAnythingHappens)
{
    struct Case {
        std::optional<std::string> text;
        std::string delimiter;
        std::vector<std::string> titles; // of the pieces stored
        bool nothingToSplit;
        const char* line;
    };
    const std::vector<Case> cases {
        { "a, b, ,c", ",", { "⤷ a", "⤷ b", "⤷ c" }, false, "SplitManager: Splitting by ',', result: 3 parts" },
        { "first line\nsecond line", "\n", { "⤷ first line", "⤷ second line" }, false, "SplitManager: Splitting by '\\n', result: 2 parts" },
        { "one\ttwo", "\t", { "⤷ one", "⤷ two" }, false, "SplitManager: Splitting by '\\t', result: 2 parts" },
        { "aXbxc", "X", { "⤷ a", "⤷ bxc" }, false, "SplitManager: Splitting by 'X', result: 2 parts" },
        { "first line\nsecond line", ";", {}, true, "SplitManager: Nothing to split (only 1 part)" },
        { " , ,", ",", {}, true, "SplitManager: Nothing to split (only 0 part)" },
        // An empty delimiter never occurs, so the text stays whole.
        { "a,b", "", {}, true, "SplitManager: Nothing to split (only 1 part)" },
        { std::nullopt, ",", {}, false, nullptr },
    };
    for (const auto& c : cases) {
        test::TestEnvironment fresh;
        test::LogCapture lines;
        ClipboardItem parent;
        parent.id = 1;
        parent.textContent = c.text;
        parent.orderIndex = 10;
        parent.createdAt = std::chrono::system_clock::now();
        bool told = false;
        std::optional<std::vector<std::int64_t>> created;
        SplitManager::splitIntoItems(parent, c.delimiter, [&](const std::vector<std::int64_t>& ids) { created = ids; }, [&] { told = true; });
        ASSERT_TRUE(created) << c.delimiter;
        std::vector<std::string> titles;
        for (auto id : *created)
            titles.push_back(DatabaseManager::shared().loadFullItem(id)->customTitle.value_or(""));
        EXPECT_EQ(titles, c.titles) << c.text.value_or("(none)");
        EXPECT_EQ(told, c.nothingToSplit) << c.text.value_or("(none)");
        if (c.line)
            EXPECT_TRUE(lines.contains(c.line)) << c.line;
        else
            EXPECT_TRUE(lines.lines().empty());
    }
}

TEST_F(SplitTest, TogglingAPinFlipsItAndItsDate)
{
    auto id = add("x", { 3 });
    auto& pins = clipboard::PinManager::shared();
    auto& store = DatabaseManager::shared();
    EXPECT_EQ(pins.togglePin(*store.loadFullItem(id)), 1);
    auto pinned = *store.loadFullItem(id);
    EXPECT_TRUE(pinned.isPinned);
    ASSERT_TRUE(pinned.pinnedAt);
    EXPECT_LE(std::chrono::system_clock::now() - *pinned.pinnedAt, std::chrono::seconds(5));
    EXPECT_EQ(pins.togglePin(pinned), 1);
    auto unpinned = *store.loadFullItem(id);
    EXPECT_FALSE(unpinned.isPinned);
    EXPECT_FALSE(unpinned.pinnedAt);
    EXPECT_EQ(unpinned.orderIndex, 3);
    EXPECT_EQ(pins.pin(99), 0);
}

} // namespace
