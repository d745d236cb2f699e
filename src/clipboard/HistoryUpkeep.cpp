#include "clipboard/HistoryUpkeep.h"

#include "clipboard/HistoryConnection.h"
#include "core/Log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <string>
#include <system_error>

namespace clipboard {

namespace {

// A single-value pragma; a value that is not an integer counts as 0.
std::int64_t pragmaCount(SQLite::Database& database, const char* pragma)
{
    SQLite::Statement query(database, pragma);
    if (!query.executeStep())
        return 0;
    auto value = query.getColumn(0);
    return value.getType() == SQLITE_INTEGER ? value.getInt64() : 0;
}

} // namespace

void HistoryUpkeep::compactIfMostlyFree(HistoryConnection& connection)
{
    std::int64_t pages = 0;
    std::int64_t free = 0;
    try {
        pages = pragmaCount(connection.database(), "PRAGMA page_count");
        free = pragmaCount(connection.database(), "PRAGMA freelist_count");
    } catch (const std::exception& error) {
        core::logLine(std::string("❌ DB page count error: ") + error.what());
        return;
    }
    core::logLine("🗜️ DB pages: " + std::to_string(pages) + " total, " + std::to_string(free) + " free");
    if (pages <= 0 || free * 2 <= pages)
        return;
    compact(connection);
}

void HistoryUpkeep::compact(HistoryConnection& connection)
{
    auto before = databaseFileSize(connection.path());
    try {
        connection.database().exec("VACUUM");
        connection.database().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception& error) {
        core::logLine(std::string("❌ DB compact error: ") + error.what());
        return;
    }
    core::logLine("🗜️ DB compacted: " + std::to_string(before) + " → " + std::to_string(databaseFileSize(connection.path())) + " bytes");
}

std::int64_t HistoryUpkeep::databaseFileSize(const std::optional<std::filesystem::path>& path)
{
    if (!path)
        return 0;
    std::error_code error;
    auto size = std::filesystem::file_size(*path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

} // namespace clipboard
