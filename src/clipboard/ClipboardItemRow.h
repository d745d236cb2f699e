#pragma once

#include "core/Result.h"
#include "host/ClipboardItem.h"

#include <string>

namespace SQLite {
class Statement;
}

namespace clipboard {

// Rows of the history's items table as entries, and entries as rows.
class ClipboardItemRow {
public:
    ClipboardItemRow() = delete;

    // Every column but image_data, in the order of the table.
    static constexpr const char* kListColumns
        = "id, type, text_content, preview, source_app, source_url, created_at, is_pinned, pinned_at, file_path, link_url, custom_title, order_index";

    // A row of the list read. Later columns that are missing or NULL take
    // their defaults; a row whose core columns or creation date can't be read
    // is logged and comes back with id -1, for the caller to leave out.
    static host::ClipboardItem fromRow(SQLite::Statement& row);

    // A whole row, image included. A creation date in another form is read as
    // an ISO 8601 date, else as now; an unreadable id, type or preview is an error.
    static core::Result<host::ClipboardItem> fullItem(SQLite::Statement& row);

    // What log lines say of a preview instead of its text: "(12 characters)",
    // counted in code points.
    static std::string lengthForLog(const std::string& preview);

    // Binds the 13 columns after id, from `first` on, in the order of the table.
    static void bindColumns(SQLite::Statement& statement, const host::ClipboardItem& item, int first);
};

} // namespace clipboard
