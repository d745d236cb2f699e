#include "clipboard/HistorySchema.h"

#include "core/Log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>

namespace clipboard {

namespace {

constexpr const char* kCreateItems = "CREATE TABLE IF NOT EXISTS items ("
                                     "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                                     "type TEXT NOT NULL, "
                                     "text_content TEXT, "
                                     "image_data BLOB, "
                                     "preview TEXT NOT NULL, "
                                     "source_app TEXT, "
                                     "source_url TEXT, "
                                     "created_at TEXT NOT NULL, "
                                     "is_pinned INTEGER NOT NULL DEFAULT 0, "
                                     "pinned_at TEXT, "
                                     "file_path TEXT, "
                                     "link_url TEXT, "
                                     "custom_title TEXT, "
                                     "order_index REAL NOT NULL DEFAULT 0.0)";

constexpr const char* kCreateItemData = "CREATE TABLE IF NOT EXISTS item_data ("
                                        "item_id INTEGER NOT NULL, "
                                        "name TEXT NOT NULL, "
                                        "value TEXT NOT NULL, "
                                        "updated_at REAL NOT NULL, "
                                        "PRIMARY KEY (item_id, name))";

struct ColumnStep {
    const char* column;
    const char* definition;
};

// Columns later versions added, in the order they came.
constexpr ColumnStep kColumnSteps[] = {
    { "is_pinned", "INTEGER NOT NULL DEFAULT 0" },
    { "pinned_at", "TEXT" },
    { "file_path", "TEXT" },
    { "link_url", "TEXT" },
    { "custom_title", "TEXT" },
    { "order_index", "REAL NOT NULL DEFAULT 0.0" },
    { "source_url", "TEXT" },
};

struct IndexStep {
    const char* name;
    const char* columns;
    const char* label; // as the log lines show the columns
};

constexpr IndexStep kIndexSteps[] = {
    { "index_items_on_is_pinned_order_index", "is_pinned, order_index", "(is_pinned, order_index)" },
    { "index_items_on_created_at", "created_at", "created_at" },
    { "index_items_on_is_pinned_created_at", "is_pinned, created_at", "(is_pinned, created_at)" },
    // The next copy's place is max(order_index): without this it reads every row, pictures too.
    { "index_items_on_order_index", "order_index", "order_index" },
};

bool itemsHasColumn(SQLite::Database& database, const std::string& column)
{
    try {
        SQLite::Statement query(database, "PRAGMA table_info(items)");
        while (query.executeStep()) {
            if (query.getColumn("name").getString() == column)
                return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

} // namespace

core::Result<void> HistorySchema::prepare(SQLite::Database& database)
{
    try {
        database.exec("PRAGMA journal_mode=WAL");
        // With the log, a commit that skips the disk flush can only be lost
        // to a power cut, never corrupt the file; the flush would stall each
        // copy's row on a busy disk.
        database.exec("PRAGMA synchronous=NORMAL");
        database.exec(kCreateItems);
        migrate(database);
        database.exec(kCreateItemData);
        database.exec(kCleanUpItemData);
        return core::ok();
    } catch (const std::exception& error) {
        return core::Error(error.what());
    }
}

void HistorySchema::migrate(SQLite::Database& database)
{
    for (const auto& step : kColumnSteps) {
        std::string column = step.column;
        try {
            database.exec("ALTER TABLE items ADD COLUMN " + column + " " + step.definition);
            core::logLine("✓ Added " + column + " column");
        } catch (const std::exception& error) {
            // Only a column that is there already is the expected failure.
            if (itemsHasColumn(database, column))
                core::logLine("ℹ️ " + column + " column already exists");
            else
                core::logLine("❌ Adding " + column + " column failed: " + error.what());
        }
    }
    for (const auto& step : kIndexSteps) {
        try {
            database.exec(std::string("CREATE INDEX IF NOT EXISTS ") + step.name + " ON items (" + step.columns + ")");
            core::logLine(std::string("✓ Created index on ") + step.label);
        } catch (const std::exception& error) {
            core::logLine(std::string("ℹ️ Index ") + step.label + " error: " + error.what());
        }
    }
}

} // namespace clipboard
