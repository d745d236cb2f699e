#include "clipboard/HistoryReads.h"

#include "clipboard/ClipboardItemRow.h"
#include "clipboard/HistoryConnection.h"
#include "core/Log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <iterator>

namespace clipboard {

namespace {

// The entries of one pin group, highest order first; rows that can't be read are left out.
std::vector<host::ClipboardItem> readGroup(SQLite::Database& database, bool pinned, std::optional<int> limit, int skip = 0)
{
    std::string sql = std::string("SELECT ") + ClipboardItemRow::kListColumns + " FROM items WHERE is_pinned = " + (pinned ? "1" : "0")
        + " ORDER BY order_index DESC";
    if (limit)
        sql += " LIMIT " + std::to_string(*limit);
    if (limit && skip > 0)
        sql += " OFFSET " + std::to_string(skip);
    SQLite::Statement query(database, sql);
    std::vector<host::ClipboardItem> items;
    while (query.executeStep()) {
        auto item = ClipboardItemRow::fromRow(query);
        if (item.id >= 0)
            items.push_back(std::move(item));
    }
    return items;
}

} // namespace

HistoryReads::HistoryReads(HistoryConnection* db)
    : m_db(db)
{
}

std::vector<host::ClipboardItem> HistoryReads::fetchRecentItems(int limit, std::optional<int> unpinnedLimit)
{
    core::logLine("fetchRecentItems(limit: " + std::to_string(limit) + ") STARTED");
    if (!m_db) {
        core::logLine("fetchRecentItems FAILED: no database connection");
        return {};
    }
    try {
        auto items = readGroup(m_db->database(), true, std::nullopt);
        core::logLine("Fetched " + std::to_string(items.size()) + " PINNED items");
        int remaining = std::max(0, limit - static_cast<int>(items.size()));
        if (unpinnedLimit)
            remaining = std::min(remaining, std::max(0, *unpinnedLimit));
        auto unpinned = readGroup(m_db->database(), false, remaining);
        core::logLine("Fetched " + std::to_string(unpinned.size()) + " UNPINNED items");
        items.insert(items.end(), std::make_move_iterator(unpinned.begin()), std::make_move_iterator(unpinned.end()));
        core::logLine("fetchRecentItems returning TOTAL " + std::to_string(items.size()) + " items");
        return items;
    } catch (const std::exception& error) {
        core::logLine(std::string("fetchRecentItems ERROR: ") + error.what());
        return {};
    }
}

std::vector<host::ClipboardItem> HistoryReads::fetchUnpinnedItems(int skip, int count)
{
    if (!m_db || count <= 0)
        return {};
    try {
        return readGroup(m_db->database(), false, count, std::max(0, skip));
    } catch (const std::exception& error) {
        core::logLine(std::string("fetchUnpinnedItems ERROR: ") + error.what());
        return {};
    }
}

std::optional<host::ClipboardItem> HistoryReads::loadFullItem(std::int64_t id)
{
    core::logLine("loadFullItem(id: " + std::to_string(id) + ") called");
    if (!m_db) {
        core::logLine("loadFullItem FAILED: no database connection");
        return std::nullopt;
    }
    try {
        SQLite::Statement query(m_db->database(), "SELECT * FROM items WHERE id = ? LIMIT 1");
        query.bind(1, static_cast<int64_t>(id));
        if (!query.executeStep()) {
            core::logLine("loadFullItem: NO ROW FOUND for id=" + std::to_string(id));
            return std::nullopt;
        }
        auto item = ClipboardItemRow::fullItem(query);
        if (!item.has_value()) {
            core::logLine("loadFullItem ERROR for id=" + std::to_string(id) + ": " + item.error().message());
            return std::nullopt;
        }
        // The clipboard's content stays out of the log: only its length goes in.
        core::logLine("loadFullItem SUCCESS: id=" + std::to_string(id) + " preview=" + ClipboardItemRow::lengthForLog(item.value().preview));
        return std::move(item).value();
    } catch (const std::exception& error) {
        core::logLine("loadFullItem ERROR for id=" + std::to_string(id) + ": " + error.what());
        return std::nullopt;
    }
}

std::optional<std::string> HistoryReads::fetchImage(std::int64_t id)
{
    if (!m_db)
        return std::nullopt;
    try {
        SQLite::Statement query(m_db->database(), "SELECT * FROM items WHERE id = ? LIMIT 1");
        query.bind(1, static_cast<int64_t>(id));
        if (!query.executeStep())
            return std::nullopt;
        auto image = query.getColumn("image_data");
        if (image.isNull())
            return std::nullopt;
        return image.getString();
    } catch (const std::exception& error) {
        core::logLine(std::string("Fetch image error: ") + error.what());
        return std::nullopt;
    }
}

} // namespace clipboard
