#include "clipboard/ItemDataStore.h"

#include "clipboard/HistoryConnection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace clipboard {

namespace {

// Ids per read: one statement covers a page's whole list.
constexpr size_t kChunk = 500;

double secondsSince1970()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

ItemDataStore::ItemDataStore(HistoryConnection* db)
    : m_db(db)
{
}

std::map<std::int64_t, std::map<std::string, std::string>> ItemDataStore::fetchItemData(const std::vector<std::int64_t>& ids)
{
    std::map<std::int64_t, std::map<std::string, std::string>> values;
    if (!m_db || ids.empty())
        return values;
    for (size_t start = 0; start < ids.size(); start += kChunk) {
        size_t count = std::min(kChunk, ids.size() - start);
        std::string marks;
        for (size_t i = 0; i < count; ++i)
            marks += i ? ",?" : "?";
        std::unique_ptr<SQLite::Statement> query;
        try {
            query = std::make_unique<SQLite::Statement>(m_db->database(),
                "SELECT d.item_id, d.name, d.value FROM item_data d JOIN items i ON i.id = d.item_id WHERE d.item_id IN (" + marks + ")");
            for (size_t i = 0; i < count; ++i)
                query->bind(static_cast<int>(i + 1), static_cast<int64_t>(ids[start + i]));
        } catch (const std::exception&) {
            continue;
        }
        // A chunk that fails part-way keeps the rows read so far and skips the rest.
        try {
            while (query->executeStep()) {
                auto id = query->getColumn(0);
                auto name = query->getColumn(1);
                auto value = query->getColumn(2);
                if (id.getType() != SQLITE_INTEGER || name.getType() != SQLITE_TEXT || value.getType() != SQLITE_TEXT)
                    continue;
                values[id.getInt64()][name.getString()] = value.getString();
            }
        } catch (const std::exception&) {
        }
    }
    return values;
}

std::optional<std::string> ItemDataStore::setItemData(std::int64_t itemId, const std::string& name, const std::optional<std::string>& value)
{
    if (!m_db)
        return "no database";
    auto& database = m_db->database();
    try {
        SQLite::Statement lookup(database, "SELECT id FROM items WHERE id = ? LIMIT 1");
        lookup.bind(1, static_cast<int64_t>(itemId));
        if (!lookup.executeStep())
            return "item #" + std::to_string(itemId) + " is not available";
    } catch (const std::exception&) {
        return "item #" + std::to_string(itemId) + " is not available";
    }

    if (!value) {
        try {
            SQLite::Statement remove(database, "DELETE FROM item_data WHERE item_id = ? AND name = ?");
            remove.bind(1, static_cast<int64_t>(itemId));
            remove.bind(2, name);
            remove.exec();
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    if (value->size() > kMaxValueBytes)
        return "a value can be " + std::to_string(kMaxValueBytes) + " bytes at most";

    try {
        SQLite::Statement count(database, "SELECT COUNT(*) FROM item_data WHERE item_id = ? AND name != ?");
        count.bind(1, static_cast<int64_t>(itemId));
        count.bind(2, name);
        if (count.executeStep() && count.getColumn(0).getType() == SQLITE_INTEGER && count.getColumn(0).getInt64() >= kMaxNames)
            return "an item can have " + std::to_string(kMaxNames) + " names at most";
    } catch (const std::exception&) {
        // Without a count the write goes ahead unchecked.
    }

    try {
        SQLite::Statement write(database, "INSERT OR REPLACE INTO item_data (item_id, name, value, updated_at) VALUES (?, ?, ?, ?)");
        write.bind(1, static_cast<int64_t>(itemId));
        write.bind(2, name);
        write.bind(3, *value);
        write.bind(4, secondsSince1970());
        write.exec();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

} // namespace clipboard
