#include "clipboard/DatabaseManager.h"
#include "clipboard/HistoryConnection.h"
#include "clipboard/HistoryFixture.h"
#include "core/Identity.h"
#include "core/IsoDate.h"
#include "support/TestFiles.h"

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using clipboard::DatabaseManager;
using host::ClipboardItem;

ClipboardItem textItem(const std::string& text, double orderIndex, bool pinned = false)
{
    ClipboardItem item;
    item.textContent = text;
    item.preview = text;
    item.sourceApp = "Editor";
    item.createdAt = std::chrono::system_clock::now();
    item.isPinned = pinned;
    item.orderIndex = orderIndex;
    return item;
}

std::string number(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// The statements the connection runs, as written with their placeholders.
struct StatementTrace {
    explicit StatementTrace(DatabaseManager& manager)
    {
        sqlite3_trace_v2(manager.db()->database().getHandle(), SQLITE_TRACE_STMT, [](unsigned, void* context, void* statement, void*) {
            static_cast<StatementTrace*>(context)->statements.push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
            return 0;
        }, this);
    }
    std::vector<std::string> containing(const std::string& part) const
    {
        std::vector<std::string> found;
        for (const auto& statement : statements)
            if (statement.find(part) != std::string::npos)
                found.push_back(statement);
        return found;
    }
    std::vector<std::string> statements;
};

// One history in a fresh environment of its own.
struct HistoryStore {
    HistoryStore() { store(); }
    std::filesystem::path historyFile() const { return env.paths.dataHome / core::Identity(env.info).dataFolderName() / "history.db"; }
    DatabaseManager& store() { return DatabaseManager::shared(); }
    std::string rows(const std::string& sql) { return test::sqlite3(historyFile(), sql); }
    // Many rows at once, straight into the file.
    void addRows(int count, bool pinned, double firstOrder)
    {
        rows("WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < " + std::to_string(count)
            + ") INSERT INTO items (type, preview, created_at, is_pinned, order_index) SELECT 'text', 'row', '2024-03-05T14:07:09.250', "
            + (pinned ? "1" : "0") + ", " + number(firstOrder) + " + k FROM n;");
    }

    test::TestEnvironment env;
    test::LogCapture log;
};

// Each case: the history it starts from, what is done, and what comes of it.
struct StoreCase {
    const char* name;
    std::function<void(HistoryStore&)> seed;
    std::function<std::string(HistoryStore&, StatementTrace&)> act;
    std::string expected;
};

TEST(HistoryStoreTest, ReadsChangesAndNamedValuesAnswerAsTheStoreRules)
{
    const std::vector<StoreCase> cases {
        { "pinned entries beyond the limit leave no room for others",
            [](auto& t) { t.addRows(600, true, 1); t.addRows(5, false, 1000); },
            [](auto& t, auto& trace) {
                auto items = t.store().fetchRecentItems(500);
                return std::to_string(items.size()) + " items, first " + number(items.front().orderIndex) + ", last pinned "
                    + std::to_string(items.back().isPinned) + ", " + std::to_string(trace.containing("is_pinned = 0 ORDER BY order_index DESC LIMIT 0").size())
                    + " unpinned read with LIMIT 0";
            },
            "600 items, first 600, last pinned 1, 1 unpinned read with LIMIT 0" },
        { "pinned first, then the highest unpinned order up to the limit",
            [](auto& t) { t.addRows(3, true, 1); t.addRows(1000, false, 1); },
            [](auto& t, auto&) {
                auto items = t.store().fetchRecentItems(500);
                return std::to_string(items.size()) + ": " + number(items[0].orderIndex) + " " + number(items[2].orderIndex) + " pinned, then "
                    + number(items[3].orderIndex) + " to " + number(items.back().orderIndex);
            },
            "500: 3 1 pinned, then 1000 to 504" },
        { "list reads leave the image bytes where they are",
            [](auto& t) {
                auto image = textItem("", 0);
                image.type = host::ClipboardItemType::Image;
                image.textContent.reset();
                image.imageData = std::string("\x89PNG\0bytes", 10);
                t.store().insert(image);
            },
            [](auto& t, auto& trace) {
                auto items = t.store().fetchRecentItems(10);
                auto image = t.store().fetchImage(items.at(0).id);
                return std::to_string(items.at(0).imageData.has_value()) + ", " + std::to_string(trace.containing("image_data").size())
                    + " list statements name image_data, fetchImage " + std::to_string(image ? image->size() : 0) + " bytes";
            },
            "0, 0 list statements name image_data, fetchImage 10 bytes" },
        { "an order index of 0 lands on top, others are kept",
            nullptr,
            [](auto& t, auto&) {
                auto& store = t.store();
                std::string written;
                for (double order : { 0.0, 0.0, 7.5, 0.0, 3.25, 3.25 }) {
                    auto id = store.insert(textItem("x", order));
                    written += number(store.loadFullItem(*id)->orderIndex) + " ";
                }
                return written;
            },
            "1 2 7.5 8.5 3.25 3.25 " },
        { "the next order index is the largest strictly below, in its pin group",
            [](auto& t) {
                for (auto [order, pinned] : std::vector<std::pair<double, bool>> { { 2, false }, { 4, false }, { 6, false }, { 4.5, true } })
                    t.store().insert(textItem("x", order, pinned));
            },
            [](auto& t, auto&) {
                auto& store = t.store();
                return number(store.getNextOrderIndex(false, 5)) + " " + number(store.getNextOrderIndex(true, 5)) + " "
                    + number(store.getNextOrderIndex(false, 2)) + " " + number(store.getMaxOrderIndex());
            },
            "4 4.5 0 6" },
        { "a title is stored trimmed, and blank or none clears it",
            [](auto& t) { t.store().insert(textItem("x", 1)); },
            [](auto& t, auto&) {
                auto& store = t.store();
                std::string stored;
                for (std::optional<std::string> title : std::vector<std::optional<std::string>> { " Groceries\n", "   ", "Kept", std::nullopt }) {
                    store.updateCustomTitle(1, title);
                    stored += t.rows("SELECT quote(custom_title) FROM items;");
                }
                return stored;
            },
            "'Groceries'\nNULL\n'Kept'\nNULL\n" },
        { "pinning dates the pin, unpinning clears it, the order stays",
            [](auto& t) { t.store().insert(textItem("x", 5)); },
            [](auto& t, auto&) {
                auto& store = t.store();
                auto pinned = store.pinItem(1);
                auto after = t.rows("SELECT is_pinned, length(pinned_at), order_index FROM items;");
                store.unpinItem(1);
                return std::to_string(pinned.value_or(-1)) + " " + after + t.rows("SELECT is_pinned, quote(pinned_at), order_index FROM items;")
                    + std::to_string(store.pinItem(99).value_or(-1));
            },
            "1 1|23|5.0\n0|NULL|5.0\n0" },
        { "values of 1,200 entries are read 500 at a time, of existing entries only",
            [](auto& t) {
                t.addRows(1200, false, 1);
                t.rows("INSERT INTO item_data SELECT id, 'tag', 'v' || id, 0 FROM items; INSERT INTO item_data VALUES (5000, 'tag', 'gone', 0);");
            },
            [](auto& t, auto& trace) {
                std::vector<std::int64_t> ids;
                for (std::int64_t id = 1; id <= 1200; ++id)
                    ids.push_back(id);
                ids.push_back(5000);
                auto values = t.store().fetchItemData(ids);
                std::string counts;
                for (const auto& statement : trace.containing("FROM item_data d JOIN items i"))
                    counts += std::to_string(std::count(statement.begin(), statement.end(), '?')) + " ";
                return counts + std::to_string(values.size()) + " " + values[1200]["tag"] + " " + std::to_string(values.count(5000));
            },
            "500 500 201 1200 v1200 0" },
        { "a value is measured in bytes",
            [](auto& t) { t.store().insert(textItem("x", 1)); },
            [](auto& t, auto&) {
                auto& store = t.store();
                std::string threeByteCharacters;
                for (int i = 0; i < 700; ++i)
                    threeByteCharacters += "€";
                std::string answers;
                for (const auto& value : { std::string(2048, 'a'), std::string(2049, 'a'), threeByteCharacters })
                    answers += store.setItemData(1, "note", value).value_or("ok") + "; ";
                return answers + t.rows("SELECT length(value) FROM item_data;");
            },
            "ok; a value can be 2048 bytes at most; a value can be 2048 bytes at most; 2048\n" },
        { "a 21st name is refused while one of the twenty can still change",
            [](auto& t) { t.store().insert(textItem("x", 1)); },
            [](auto& t, auto&) {
                auto& store = t.store();
                for (int i = 0; i < 20; ++i)
                    store.setItemData(1, "name" + std::to_string(i), "v");
                std::string answers;
                answers += store.setItemData(1, "name20", "v").value_or("ok") + "; ";
                answers += store.setItemData(1, "name7", "new").value_or("ok") + "; ";
                answers += t.rows("SELECT value FROM item_data WHERE name = 'name7';");
                answers += store.setItemData(1, "name7", std::nullopt).value_or("ok") + "; ";
                answers += store.setItemData(1, "never", std::nullopt).value_or("ok") + "; ";
                return answers + t.rows("SELECT count(*) FROM item_data;");
            },
            "an item can have 20 names at most; ok; new\nok; ok; 19\n" },
        { "values of a missing entry are refused, removal included",
            nullptr,
            [](auto& t, auto&) {
                return t.store().setItemData(42, "tag", "v").value_or("ok") + "; " + t.store().setItemData(42, "tag", std::nullopt).value_or("ok");
            },
            "item #42 is not available; item #42 is not available" },
        { "a deleted entry comes back by restore with its id and order, without its values",
            [](auto& t) {
                t.store().insert(textItem("keep", 3));
                t.store().setItemData(1, "tag", "v");
            },
            [](auto& t, auto&) {
                auto& store = t.store();
                auto item = *store.loadFullItem(1);
                auto deleted = store.deleteItem(1);
                bool restored = store.restore(item);
                bool again = store.restore(item);
                return std::to_string(deleted.value_or(-1)) + " " + std::to_string(restored) + " " + std::to_string(again) + " "
                    + t.rows("SELECT id, text_content, order_index, (SELECT count(*) FROM item_data) FROM items;");
            },
            "1 1 0 1|keep|3.0|0\n" },
        { "deleting a selection is one statement, and none for an empty one",
            [](auto& t) { t.addRows(4, false, 1); },
            [](auto& t, auto& trace) {
                auto& store = t.store();
                auto none = store.deleteItems({});
                auto some = store.deleteItems({ 1, 3, 77 });
                return std::to_string(none.value_or(-1)) + " " + std::to_string(some.value_or(-1)) + " "
                    + std::to_string(trace.containing("DELETE FROM items").size()) + " " + t.rows("SELECT group_concat(id) FROM items;");
            },
            "0 2 1 2,4\n" },
        { "clearing takes pinned entries and every value too",
            [](auto& t) {
                t.addRows(2, true, 1);
                t.addRows(3, false, 1);
                t.rows("INSERT INTO item_data VALUES (1, 'tag', 'v', 0);");
            },
            [](auto& t, auto&) {
                auto rows = t.store().clearAll();
                return std::to_string(rows.value_or(-1)) + " " + t.rows("SELECT (SELECT count(*) FROM items), (SELECT count(*) FROM item_data);");
            },
            "5 0|0\n" },
    };
    for (const auto& c : cases) {
        HistoryStore history;
        if (c.seed)
            c.seed(history);
        StatementTrace trace(history.store());
        EXPECT_EQ(c.act(history, trace), c.expected) << c.name;
    }
}

TEST(HistoryStoreTest, RowsInAnotherFormAreLeftOutOfTheListButLoadOnTheirOwn)
{
    HistoryStore history;
    history.rows("INSERT INTO items (id, type, preview, created_at, order_index) VALUES "
                 "(1, 'text', 'plain', '2024-03-05T14:07:09.250', 4), (2, 'sticker', 'odd kind', '2024-03-05T14:07:09.250', 3), "
                 "(3, 'text', 'iso', '2024-03-05T14:07:09Z', 2), (4, 'text', 'undated', 'yesterday', 1);");
    auto& store = history.store();

    auto items = store.fetchRecentItems(10);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].id, 2);
    EXPECT_EQ(items[1].type, host::ClipboardItemType::Text);
    EXPECT_EQ(core::formatMillisecondDate(items[0].createdAt), "2024-03-05T14:07:09.250");
    EXPECT_TRUE(history.log.contains("fromRow: invalid date '2024-03-05T14:07:09Z' for id=3 — skipping"));
    EXPECT_TRUE(history.log.contains("fetchRecentItems returning TOTAL 2 items"));

    auto iso = store.loadFullItem(3);
    ASSERT_TRUE(iso);
    EXPECT_EQ(core::formatMillisecondDate(iso->createdAt), "2024-03-05T14:07:09.000");
    auto before = std::chrono::system_clock::now();
    auto undated = store.loadFullItem(4);
    ASSERT_TRUE(undated);
    EXPECT_GE(undated->createdAt, before - std::chrono::seconds(1));
    EXPECT_FALSE(store.loadFullItem(99));
    EXPECT_TRUE(history.log.contains("loadFullItem: NO ROW FOUND for id=99"));
    EXPECT_FALSE(store.fetchImage(1));
}

TEST(HistoryStoreTest, LogLinesSayHowLongAnEntryIsNotWhatItHolds)
{
    HistoryStore history;
    auto& store = history.store();
    auto id = store.insert(textItem("hunter2 is my password", 0));
    ASSERT_TRUE(id);
    auto item = store.loadFullItem(*id);
    ASSERT_TRUE(item);
    store.deleteItem(*id);
    EXPECT_TRUE(store.restore(*item));

    EXPECT_TRUE(history.log.contains("loadFullItem SUCCESS: id=1 preview=(22 characters)"));
    EXPECT_TRUE(history.log.contains("restore() called for id=1 preview=(22 characters)"));
    for (const auto& line : history.log.lines())
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

} // namespace
