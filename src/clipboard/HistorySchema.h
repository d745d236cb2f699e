#pragma once

#include "core/Result.h"

namespace SQLite {
class Database;
}

namespace clipboard {

// The tables and indexes of the clipboard history, and the steps that bring
// a file of an older version up to them.
class HistorySchema {
public:
    HistorySchema() = delete;

    // Write-ahead logging, the items table, the migrations, the named values'
    // table and the clean-up of values whose item is gone, in that order. The
    // first failure stops it; a failed migration step is logged and passed.
    static core::Result<void> prepare(SQLite::Database& database);

    // The eleven steps that add later columns and the indexes, each on its own.
    static void migrate(SQLite::Database& database);

    // Removes the named values whose item is gone.
    static constexpr const char* kCleanUpItemData = "DELETE FROM item_data WHERE item_id NOT IN (SELECT id FROM items)";
};

} // namespace clipboard
