#include "clipboard/DatabaseManager.h"
#include "clipboard/HistoryConnection.h"
#include "clipboard/HistoryFixture.h"
#include "core/DispatchQueue.h"
#include "support/TestFiles.h"

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <vector>
#include <cstdio>
#include <string>

namespace {

using clipboard::DatabaseManager;

constexpr const char* kSchema
    = "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type TEXT NOT NULL, text_content TEXT, image_data BLOB, "
      "preview TEXT NOT NULL, source_app TEXT, source_url TEXT, created_at TEXT NOT NULL, is_pinned INTEGER NOT NULL DEFAULT 0, "
      "pinned_at TEXT, file_path TEXT, link_url TEXT, custom_title TEXT, order_index REAL NOT NULL DEFAULT 0.0);\n"
      "CREATE TABLE sqlite_sequence(name,seq);\n"
      "CREATE INDEX index_items_on_is_pinned_order_index ON items (is_pinned, order_index);\n"
      "CREATE INDEX index_items_on_created_at ON items (created_at);\n"
      "CREATE INDEX index_items_on_is_pinned_created_at ON items (is_pinned, created_at);\n"
      "CREATE INDEX index_items_on_order_index ON items (order_index);\n"
      "CREATE TABLE item_data (item_id INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, updated_at REAL NOT NULL, "
      "PRIMARY KEY (item_id, name));\n";

// The table as versions before pins, files, links, titles, order and source pages made it.
constexpr const char* kSevenColumnTable = "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type TEXT NOT NULL, "
                                          "text_content TEXT, image_data BLOB, preview TEXT NOT NULL, source_app TEXT, created_at TEXT NOT NULL);";

constexpr const char* kLaterColumns[] = { "is_pinned", "pinned_at", "file_path", "link_url", "custom_title", "order_index", "source_url" };
constexpr const char* kIndexes[] = { "(is_pinned, order_index)", "created_at", "(is_pinned, created_at)", "order_index" };

// How SQLite runs the query that places the next copy.
std::string nextPlacePlan(const std::filesystem::path& file)
{
    return test::sqlite3(file, "EXPLAIN QUERY PLAN SELECT max(order_index) FROM items;");
}

mode_t modeOf(const std::filesystem::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return 0;
    return status.st_mode & 0777;
}

using HistoryDatabaseTest = test::HistoryFixture;

TEST_F(HistoryDatabaseTest, AFreshDataFolderGetsAPrivateWalFileWithTheWholeSchema)
{
    auto& manager = DatabaseManager::shared();
    ASSERT_TRUE(manager.db());
    EXPECT_EQ(manager.dbPath(), historyFile());
    for (const char* suffix : { "", "-wal", "-shm" })
        EXPECT_EQ(modeOf(historyFile().string() + suffix), 0600u) << suffix;

    EXPECT_EQ(test::sqlite3(historyFile(), ".schema"), kSchema);
    EXPECT_EQ(test::sqlite3(historyFile(), "PRAGMA journal_mode;"), "wal\n");

    EXPECT_TRUE(log.contains("Database path: " + historyFile().string()));
    for (const char* column : kLaterColumns)
        EXPECT_EQ(log.count(std::string("ℹ️ ") + column + " column already exists"), 1u) << column;
    for (const char* index : kIndexes)
        EXPECT_EQ(log.count(std::string("✓ Created index on ") + index), 1u) << index;
    EXPECT_EQ(log.count("Database initialized successfully"), 1u);
}

TEST_F(HistoryDatabaseTest, ATrialRunKeepsItsOwnFile)
{
    env.defaults.set(core::UserDefaults::kTrialRunKey, true);
    auto& manager = DatabaseManager::shared();
    EXPECT_EQ(manager.dbPath(), dataFolder() / "history-trial.db");
    EXPECT_TRUE(manager.db());
    EXPECT_TRUE(std::filesystem::exists(dataFolder() / "history-trial.db"));
    EXPECT_FALSE(std::filesystem::exists(historyFile()));
}

TEST_F(HistoryDatabaseTest, AnOlderFileGetsTheLaterColumnsAndLosesValuesOfGoneItems)
{
    std::filesystem::create_directories(dataFolder());
    test::sqlite3(historyFile(),
        std::string(kSevenColumnTable)
            + "INSERT INTO items (type, text_content, preview, source_app, created_at) VALUES ('text', 'old', 'old', 'Editor', '2023-01-02T03:04:05.678');"
              "CREATE TABLE item_data (item_id INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL, updated_at REAL NOT NULL, PRIMARY KEY (item_id, name));"
              "INSERT INTO item_data VALUES (1, 'tag', 'kept', 1.0), (99, 'tag', 'orphan', 1.0);");

    ASSERT_TRUE(DatabaseManager::shared().db());
    for (const char* column : kLaterColumns)
        EXPECT_EQ(log.count(std::string("✓ Added ") + column + " column"), 1u) << column;
    EXPECT_EQ(test::sqlite3(historyFile(),
                  "SELECT id, text_content, is_pinned, pinned_at IS NULL, file_path IS NULL, link_url IS NULL, custom_title IS NULL, "
                  "order_index, source_url IS NULL FROM items;"),
        "1|old|0|1|1|1|1|0.0|1\n");
    EXPECT_EQ(test::sqlite3(historyFile(), "SELECT item_id, value FROM item_data;"), "1|kept\n");
    // The next copy's place is looked up, not found by reading every row.
    EXPECT_NE(nextPlacePlan(historyFile()).find("USING COVERING INDEX index_items_on_order_index"), std::string::npos)
        << nextPlacePlan(historyFile());
    EXPECT_EQ(log.count("Database initialized successfully"), 1u);
}

TEST_F(HistoryDatabaseTest, AColumnStepThatFailsForAnotherReasonSaysWhy)
{
    std::filesystem::create_directories(dataFolder());
    test::sqlite3(historyFile(), std::string("PRAGMA journal_mode=WAL;") + kSevenColumnTable);
    // Another program is writing: the steps that must write can't.
    SQLite::Database other(historyFile().string(), SQLite::OPEN_READWRITE);
    other.exec("BEGIN IMMEDIATE");

    auto& manager = DatabaseManager::shared();
    EXPECT_TRUE(manager.db()) << "the connection stays once it opened";
    for (const char* column : kLaterColumns) {
        EXPECT_EQ(log.count(std::string("❌ Adding ") + column + " column failed: database is locked"), 1u) << column;
        EXPECT_EQ(log.count(std::string("ℹ️ ") + column + " column already exists"), 0u) << column;
    }
    EXPECT_EQ(log.count("ℹ️ Index created_at error: database is locked"), 1u);
    EXPECT_EQ(log.count("❌ DB error: database is locked"), 1u);
    EXPECT_EQ(log.count("Database initialized successfully"), 0u);
    other.exec("ROLLBACK");
}

TEST_F(HistoryDatabaseTest, AnUnwritableDataFolderLeavesNoConnectionButThePath)
{
    // A file where the folder should be: neither the folder nor the history can be made.
    test::writeFile(dataFolder(), "not a folder");
    auto& manager = DatabaseManager::shared();
    EXPECT_FALSE(manager.db());
    EXPECT_EQ(manager.dbPath(), historyFile());
    EXPECT_EQ(log.count("Database initialized successfully"), 0u);
    bool logged = false;
    for (const auto& line : log.lines())
        logged = logged || line.starts_with("❌ DB error: ");
    EXPECT_TRUE(logged);

    // Every operation answers empty, after its own line where it has one.
    struct NoConnection {
        std::function<std::string()> run;
        std::string answer;
        const char* line; // none: silent
    };
    host::ClipboardItem item;
    item.id = 7;
    auto rows = [](clipboard::RowsChanged changed) { return changed ? std::to_string(*changed) : std::string("none"); };
    const std::vector<NoConnection> operations {
        { [&] { return std::to_string(manager.fetchRecentItems(500).size()); }, "0", "fetchRecentItems FAILED: no database connection" },
        { [&] { return std::to_string(manager.loadFullItem(7).has_value()); }, "0", "loadFullItem FAILED: no database connection" },
        { [&] { return std::to_string(manager.fetchImage(7).has_value()); }, "0", nullptr },
        { [&] { return std::to_string(manager.insert(item).has_value()); }, "0", "Insert failed: no database connection" },
        { [&] { return std::to_string(manager.restore(item)); }, "0", "restore() FAILED: no database connection" },
        { [&] { return rows(manager.updateCustomTitle(7, "t")); }, "none", "Update custom title failed: no database connection" },
        { [&] { return rows(manager.updateTextContent(7, "t", "t")); }, "none", "Update text content failed: no database connection" },
        { [&] { return rows(manager.pinItem(7)); }, "none", "❌ Pin failed: no database connection" },
        { [&] { return rows(manager.unpinItem(7)); }, "none", "Unpin failed: no database connection" },
        { [&] { return rows(manager.deleteItem(7)); }, "none", "Delete failed: no database connection" },
        { [&] { return rows(manager.deleteItems({})); }, "none", "Delete items failed: no database connection" },
        { [&] { return rows(manager.clearAll()); }, "none", "Clear all failed: no database connection" },
        { [&] { return std::to_string(manager.getMaxOrderIndex()); }, "0.000000", nullptr },
        { [&] { return std::to_string(manager.getNextOrderIndex(false, 5)); }, "0.000000", nullptr },
        { [&] { return std::to_string(manager.databaseFileSize()); }, "0", nullptr },
        { [&] { return std::to_string(manager.fetchItemData({ 7 }).size()); }, "0", nullptr },
        { [&] { return manager.setItemData(7, "tag", "v").value_or("ok"); }, "no database", nullptr },
    };
    for (const auto& operation : operations) {
        auto linesBefore = log.lines().size();
        EXPECT_EQ(operation.run(), operation.answer) << operation.answer;
        auto lines = log.lines();
        std::vector<std::string> added(lines.begin() + static_cast<long>(linesBefore), lines.end());
        if (operation.line)
            EXPECT_EQ(std::count(added.begin(), added.end(), operation.line), 1) << operation.line;
        else
            EXPECT_TRUE(added.empty()) << added.front();
    }

    // Neither the upkeep nor a compaction has anything to work on.
    manager.compactHistoryOnce();
    manager.compact();
    manager.scheduleCompaction();
    core::globalQueue(core::QueuePriority::Utility).waitUntilIdle();
    EXPECT_FALSE(env.defaults.has(DatabaseManager::kCompactedOnceKey));
}

// A history file with the schema, `used` pages in use, and `free` more pages
// freed by a dropped table, as sqlite3 counts them.
struct PageCounts {
    long pages = 0;
    long free = 0;
};

PageCounts countPages(const std::filesystem::path& file)
{
    PageCounts counts;
    auto text = test::sqlite3(file, "PRAGMA page_count; PRAGMA freelist_count;");
    std::sscanf(text.c_str(), "%ld\n%ld", &counts.pages, &counts.free);
    return counts;
}

struct HistoryUpkeepTest : test::HistoryFixture {
    // A file whose freed pages are the pages in use plus `extra` (0: exactly
    // half of the file is free). A dropped table of one row frees its page
    // and the row's overflow pages, one more for each page of bytes.
    PageCounts makeFileWithFreePages(long extra)
    {
        {
            DatabaseManager schemaOnly(env.environment);
        }
        auto base = dataFolder() / "base.db";
        std::filesystem::copy_file(historyFile(), base);
        long used = countPages(base).pages;
        for (long overflowBytes = std::max(0L, (used + extra - 3) * 4092); overflowBytes < (used + extra + 4) * 4096; overflowBytes += 1024) {
            std::filesystem::remove(historyFile());
            std::filesystem::copy_file(base, historyFile());
            test::sqlite3(historyFile(),
                "CREATE TABLE filler (b BLOB); INSERT INTO filler VALUES (zeroblob(" + std::to_string(overflowBytes) + ")); DROP TABLE filler;");
            auto counts = countPages(historyFile());
            if (counts.free == counts.pages - counts.free + extra)
                return counts;
        }
        ADD_FAILURE() << "no file with " << extra << " free pages above half";
        return {};
    }

    void runLaunchUpkeep()
    {
        DatabaseManager::shared().compactHistoryOnce();
        core::globalQueue(core::QueuePriority::Utility).waitUntilIdle();
    }
};

TEST_F(HistoryUpkeepTest, AFileExactlyHalfFreeIsLeftAlone)
{
    auto counts = makeFileWithFreePages(0);
    ASSERT_GT(counts.free, 0);
    ASSERT_EQ(counts.free * 2, counts.pages);

    runLaunchUpkeep();
    EXPECT_TRUE(log.contains("🗜️ DB pages: " + std::to_string(counts.pages) + " total, " + std::to_string(counts.free) + " free"));
    EXPECT_FALSE(log.contains("🗜️ DB compacted"));
    EXPECT_EQ(countPages(historyFile()).free, counts.free);
    EXPECT_EQ(env.defaults.value(DatabaseManager::kCompactedOnceKey), true);
}

TEST_F(HistoryUpkeepTest, OneMoreFreePageCompactsItOnceForGood)
{
    auto counts = makeFileWithFreePages(1);
    ASSERT_EQ(counts.free * 2, counts.pages + 1);

    runLaunchUpkeep();
    EXPECT_TRUE(log.contains("🗜️ DB pages: " + std::to_string(counts.pages) + " total, " + std::to_string(counts.free) + " free"));
    EXPECT_EQ(countPages(historyFile()).free, 0);
    bool compacted = false;
    for (const auto& line : log.lines())
        compacted = compacted || line.starts_with("🗜️ DB compacted: ");
    EXPECT_TRUE(compacted);
    EXPECT_EQ(env.defaults.value(DatabaseManager::kCompactedOnceKey), true);
    // The write-ahead log was emptied too.
    EXPECT_EQ(std::filesystem::file_size(historyFile().string() + "-wal"), 0u);

    // Later launches never measure again.
    auto before = log.lines().size();
    runLaunchUpkeep();
    EXPECT_EQ(log.lines().size(), before);
}

} // namespace
