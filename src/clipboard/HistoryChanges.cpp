#include "clipboard/HistoryChanges.h"

#include "clipboard/ClipboardItemRow.h"
#include "clipboard/HistoryConnection.h"
#include "clipboard/HistorySchema.h"
#include "core/IsoDate.h"
#include "core/Log.h"
#include "registry/UnicodeText.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace clipboard {

namespace {

std::string fixed(double value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// One statement on one item id, logged with the rows it changed.
struct ItemUpdate {
    const char* noConnection;
    const char* failed; // followed by the error
    const char* done; // followed by the id, ", rows updated: " or ", rows deleted: " and the count
    const char* rowsLabel;
};

RowsChanged runOnItem(HistoryConnection* db, const ItemUpdate& lines, std::int64_t id, const std::function<void(SQLite::Statement&)>& bind,
    const std::string& sql)
{
    if (!db) {
        core::logLine(lines.noConnection);
        return std::nullopt;
    }
    try {
        SQLite::Statement statement(db->database(), sql);
        bind(statement);
        int rows = statement.exec();
        core::logLine(std::string(lines.done) + std::to_string(id) + lines.rowsLabel + std::to_string(rows));
        return rows;
    } catch (const std::exception& error) {
        core::logLine(std::string(lines.failed) + error.what());
        return std::nullopt;
    }
}

std::string placeholders(size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += i ? ",?" : "?";
    return text;
}

} // namespace

HistoryChanges::HistoryChanges(HistoryConnection* db)
    : m_db(db)
{
}

std::optional<std::int64_t> HistoryChanges::insert(const host::ClipboardItem& item)
{
    if (!m_db) {
        core::logLine("Insert failed: no database connection");
        return std::nullopt;
    }
    auto placed = item;
    if (placed.orderIndex == 0.0)
        placed.orderIndex = getMaxOrderIndex() + 1.0;
    try {
        SQLite::Statement statement(m_db->database(),
            "INSERT INTO items (type, text_content, image_data, preview, source_app, source_url, created_at, is_pinned, pinned_at, file_path, "
            "link_url, custom_title, order_index) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
        ClipboardItemRow::bindColumns(statement, placed, 1);
        // The id comes back with the row, whatever another thread runs on the connection meanwhile.
        if (!statement.executeStep())
            throw std::runtime_error("the new row's id did not come back");
        std::int64_t id = statement.getColumn(0).getInt64();
        statement.reset();
        core::logLine("Inserted item with id: " + std::to_string(id) + ", orderIndex: " + fixed(placed.orderIndex, 3));
        return id;
    } catch (const std::exception& error) {
        core::logLine(std::string("Insert error: ") + error.what());
        return std::nullopt;
    }
}

bool HistoryChanges::restore(const host::ClipboardItem& item)
{
    // The clipboard's content stays out of the log: only its length goes in.
    core::logLine("restore() called for id=" + std::to_string(item.id) + " preview=" + ClipboardItemRow::lengthForLog(item.preview));
    if (!m_db) {
        core::logLine("restore() FAILED: no database connection");
        return false;
    }
    try {
        SQLite::Statement statement(m_db->database(),
            "INSERT INTO items (id, type, text_content, image_data, preview, source_app, source_url, created_at, is_pinned, pinned_at, "
            "file_path, link_url, custom_title, order_index) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        statement.bind(1, static_cast<int64_t>(item.id));
        ClipboardItemRow::bindColumns(statement, item, 2);
        statement.exec();
    } catch (const std::exception& error) {
        core::logLine("restore() FAILED for id=" + std::to_string(item.id) + ": " + error.what());
        return false;
    }
    core::logLine("restore() SUCCESS for id=" + std::to_string(item.id));
    return true;
}

RowsChanged HistoryChanges::updateCustomTitle(std::int64_t id, const std::optional<std::string>& title)
{
    std::optional<std::string> stored;
    if (title) {
        auto trimmed = registry::UnicodeText::trimmed(*title);
        if (!trimmed.empty())
            stored = std::move(trimmed);
    }
    static constexpr ItemUpdate kLines { "Update custom title failed: no database connection", "Update custom title error: ",
        "Updated custom title for item ", ", rows updated: " };
    return runOnItem(m_db, kLines, id, [&](SQLite::Statement& statement) {
        if (stored)
            statement.bind(1, *stored);
        else
            statement.bind(1);
        statement.bind(2, static_cast<int64_t>(id));
    }, "UPDATE items SET custom_title = ? WHERE id = ?");
}

RowsChanged HistoryChanges::updateTextContent(std::int64_t id, const std::string& text, const std::string& preview)
{
    static constexpr ItemUpdate kLines { "Update text content failed: no database connection", "Update text content error: ",
        "Updated text content for item ", ", rows updated: " };
    return runOnItem(m_db, kLines, id, [&](SQLite::Statement& statement) {
        statement.bind(1, text);
        statement.bind(2, preview);
        statement.bind(3, static_cast<int64_t>(id));
    }, "UPDATE items SET text_content = ?, preview = ? WHERE id = ?");
}

RowsChanged HistoryChanges::pinItem(std::int64_t id)
{
    static constexpr ItemUpdate kLines { "❌ Pin failed: no database connection", "Pin error: ", "Pinned item ", ", rows updated: " };
    return runOnItem(m_db, kLines, id, [&](SQLite::Statement& statement) {
        statement.bind(1, core::formatMillisecondDate(std::chrono::system_clock::now()));
        statement.bind(2, static_cast<int64_t>(id));
    }, "UPDATE items SET is_pinned = 1, pinned_at = ? WHERE id = ?");
}

RowsChanged HistoryChanges::unpinItem(std::int64_t id)
{
    static constexpr ItemUpdate kLines { "Unpin failed: no database connection", "Unpin error: ", "Unpinned item ", ", rows updated: " };
    return runOnItem(m_db, kLines, id, [&](SQLite::Statement& statement) { statement.bind(1, static_cast<int64_t>(id)); },
        "UPDATE items SET is_pinned = 0, pinned_at = NULL WHERE id = ?");
}

RowsChanged HistoryChanges::deleteItem(std::int64_t id)
{
    if (!m_db) {
        core::logLine("Delete failed: no database connection");
        return std::nullopt;
    }
    int rows = 0;
    try {
        SQLite::Statement statement(m_db->database(), "DELETE FROM items WHERE id = ?");
        statement.bind(1, static_cast<int64_t>(id));
        rows = statement.exec();
    } catch (const std::exception& error) {
        core::logLine(std::string("Delete error: ") + error.what());
        return std::nullopt;
    }
    cleanUpItemData();
    core::logLine("Deleted item " + std::to_string(id) + ", rows deleted: " + std::to_string(rows));
    return rows;
}

RowsChanged HistoryChanges::deleteItems(const std::vector<std::int64_t>& ids)
{
    if (!m_db) {
        core::logLine("Delete items failed: no database connection");
        return std::nullopt;
    }
    if (ids.empty())
        return 0;
    int rows = 0;
    try {
        SQLite::Statement statement(m_db->database(), "DELETE FROM items WHERE id IN (" + placeholders(ids.size()) + ")");
        for (size_t i = 0; i < ids.size(); ++i)
            statement.bind(static_cast<int>(i + 1), static_cast<int64_t>(ids[i]));
        rows = statement.exec();
    } catch (const std::exception& error) {
        core::logLine(std::string("Delete items error: ") + error.what());
        return std::nullopt;
    }
    cleanUpItemData();
    core::logLine("Deleted " + std::to_string(rows) + " items (requested: " + std::to_string(ids.size()) + ")");
    return rows;
}

RowsChanged HistoryChanges::clearAll()
{
    if (!m_db) {
        core::logLine("Clear all failed: no database connection");
        return std::nullopt;
    }
    int rows = 0;
    try {
        rows = m_db->database().exec("DELETE FROM items");
    } catch (const std::exception& error) {
        core::logLine(std::string("❌ Clear all error: ") + error.what());
        return std::nullopt;
    }
    cleanUpItemData();
    core::logLine("Cleared ALL " + std::to_string(rows) + " items");
    return rows;
}

double HistoryChanges::getMaxOrderIndex()
{
    if (!m_db)
        return 0.0;
    try {
        SQLite::Statement query(m_db->database(), "SELECT max(order_index) FROM items");
        if (!query.executeStep() || query.getColumn(0).isNull())
            return 0.0;
        return query.getColumn(0).getDouble();
    } catch (const std::exception& error) {
        core::logLine(std::string("getMaxOrderIndex error: ") + error.what());
        return 0.0;
    }
}

double HistoryChanges::getNextOrderIndex(bool isPinned, double below)
{
    if (!m_db)
        return 0.0;
    try {
        SQLite::Statement query(m_db->database(),
            "SELECT order_index FROM items WHERE is_pinned = ? AND order_index < ? ORDER BY order_index DESC LIMIT 1");
        query.bind(1, isPinned ? 1 : 0);
        query.bind(2, below);
        if (!query.executeStep() || query.getColumn(0).isNull())
            return 0.0;
        return query.getColumn(0).getDouble();
    } catch (const std::exception& error) {
        core::logLine(std::string("getNextOrderIndex error: ") + error.what());
        return 0.0;
    }
}

void HistoryChanges::cleanUpItemData()
{
    if (m_db)
        m_db->database().tryExec(HistorySchema::kCleanUpItemData);
}

} // namespace clipboard
