#include "clipboard/ClipboardItemRow.h"

#include "core/IsoDate.h"
#include "core/Log.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace clipboard {

namespace {

using Clock = std::chrono::system_clock;

// The column of that name when it is there and holds a value of that type.
std::optional<SQLite::Column> valueOf(SQLite::Statement& row, const char* name, int type)
{
    try {
        auto column = row.getColumn(name);
        if (column.getType() != type)
            return std::nullopt;
        return column;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> optionalText(SQLite::Statement& row, const char* name)
{
    auto column = valueOf(row, name, SQLITE_TEXT);
    return column ? std::optional(column->getString()) : std::nullopt;
}

// Columns the first versions had not: each falls back to its own default.
void readLaterColumns(SQLite::Statement& row, host::ClipboardItem& item)
{
    auto pinned = valueOf(row, "is_pinned", SQLITE_INTEGER);
    item.isPinned = pinned && pinned->getInt64() != 0;
    if (auto pinnedAt = optionalText(row, "pinned_at"))
        item.pinnedAt = core::parseMillisecondDate(*pinnedAt);
    item.filePath = optionalText(row, "file_path");
    item.linkURL = optionalText(row, "link_url");
    item.customTitle = optionalText(row, "custom_title");
    if (auto order = valueOf(row, "order_index", SQLITE_FLOAT))
        item.orderIndex = order->getDouble();
    else if (auto whole = valueOf(row, "order_index", SQLITE_INTEGER))
        item.orderIndex = static_cast<double>(whole->getInt64());
    item.sourceURL = optionalText(row, "source_url");
}

SQLite::Column required(SQLite::Statement& row, const char* name, int type)
{
    auto column = row.getColumn(name);
    if (column.getType() != type)
        throw std::runtime_error(std::string("column ") + name + " holds no " + (type == SQLITE_INTEGER ? "integer" : "text"));
    return column;
}

// A text column that may be NULL; any other type is an error.
std::optional<std::string> nullableText(SQLite::Statement& row, const char* name)
{
    auto column = row.getColumn(name);
    if (column.isNull())
        return std::nullopt;
    if (column.getType() != SQLITE_TEXT)
        throw std::runtime_error(std::string("column ") + name + " holds no text");
    return column.getString();
}

host::ClipboardItemType typeFrom(const std::string& rawValue)
{
    return host::clipboardItemTypeFromRawValue(rawValue).value_or(host::ClipboardItemType::Text);
}

host::ClipboardItem unreadableRow()
{
    host::ClipboardItem item;
    item.id = -1;
    item.createdAt = Clock::now();
    return item;
}

} // namespace

host::ClipboardItem ClipboardItemRow::fromRow(SQLite::Statement& row)
{
    host::ClipboardItem item;
    readLaterColumns(row, item);
    std::string createdAt;
    try {
        item.id = required(row, "id", SQLITE_INTEGER).getInt64();
        item.type = typeFrom(required(row, "type", SQLITE_TEXT).getString());
        item.textContent = nullableText(row, "text_content");
        item.preview = required(row, "preview", SQLITE_TEXT).getString();
        item.sourceApp = nullableText(row, "source_app");
        createdAt = required(row, "created_at", SQLITE_TEXT).getString();
    } catch (const std::exception& error) {
        core::logLine(std::string("fromRow: failed to read core columns: ") + error.what());
        return unreadableRow();
    }
    auto date = core::parseMillisecondDate(createdAt);
    if (!date) {
        core::logLine("fromRow: invalid date '" + createdAt + "' for id=" + std::to_string(item.id) + " — skipping");
        return unreadableRow();
    }
    item.createdAt = *date;
    return item;
}

core::Result<host::ClipboardItem> ClipboardItemRow::fullItem(SQLite::Statement& row)
{
    host::ClipboardItem item;
    readLaterColumns(row, item);
    std::string createdAt;
    try {
        item.id = required(row, "id", SQLITE_INTEGER).getInt64();
        item.type = typeFrom(required(row, "type", SQLITE_TEXT).getString());
        item.textContent = nullableText(row, "text_content");
        if (auto image = row.getColumn("image_data"); !image.isNull())
            item.imageData = image.getString();
        item.sourceApp = nullableText(row, "source_app");
        item.preview = required(row, "preview", SQLITE_TEXT).getString();
        if (auto created = valueOf(row, "created_at", SQLITE_TEXT))
            createdAt = created->getString();
    } catch (const std::exception& error) {
        return core::Error(error.what());
    }
    if (auto date = core::parseMillisecondDate(createdAt))
        item.createdAt = *date;
    else if (auto iso = core::parseISO8601(createdAt))
        item.createdAt = *iso;
    else
        item.createdAt = Clock::now();
    return item;
}

std::string ClipboardItemRow::lengthForLog(const std::string& preview)
{
    auto codePoints = std::count_if(preview.begin(), preview.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; });
    return "(" + std::to_string(codePoints) + " characters)";
}

void ClipboardItemRow::bindColumns(SQLite::Statement& statement, const host::ClipboardItem& item, int first)
{
    auto bindText = [&statement](int index, const std::optional<std::string>& text) {
        if (text)
            statement.bind(index, *text);
        else
            statement.bind(index);
    };
    int index = first;
    statement.bind(index++, std::string(host::clipboardItemTypeRawValue(item.type)));
    bindText(index++, item.textContent);
    if (item.imageData)
        statement.bind(index++, item.imageData->data(), static_cast<int>(item.imageData->size()));
    else
        statement.bind(index++);
    statement.bind(index++, item.preview);
    bindText(index++, item.sourceApp);
    bindText(index++, item.sourceURL);
    statement.bind(index++, core::formatMillisecondDate(item.createdAt));
    statement.bind(index++, item.isPinned ? 1 : 0);
    bindText(index++, item.pinnedAt ? std::optional(core::formatMillisecondDate(*item.pinnedAt)) : std::nullopt);
    bindText(index++, item.filePath);
    bindText(index++, item.linkURL);
    bindText(index++, item.customTitle);
    statement.bind(index, item.orderIndex);
}

} // namespace clipboard
