#pragma once

#include "host/ClipboardItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace clipboard {

class HistoryConnection;

// Rows a change touched, as the database counts them; none when its
// statement did not run (no connection, or it failed).
using RowsChanged = std::optional<int>;

// The history's changes: adding an entry in its place, putting a deleted one
// back, renaming, editing, pinning, deleting and emptying, and the two
// order-index questions asked before placing an entry. Each logs its outcome.
class HistoryChanges {
public:
    // `db` is none when the history could not be opened.
    explicit HistoryChanges(HistoryConnection* db);

    // An order index of exactly 0 puts the entry on top (the largest plus 1).
    std::optional<std::int64_t> insert(const host::ClipboardItem& item);
    // Writes the entry with its own id and order index; false when that id is taken.
    bool restore(const host::ClipboardItem& item);
    // A title that trims to nothing clears it.
    RowsChanged updateCustomTitle(std::int64_t id, const std::optional<std::string>& title);
    RowsChanged updateTextContent(std::int64_t id, const std::string& text, const std::string& preview);
    RowsChanged pinItem(std::int64_t id);
    RowsChanged unpinItem(std::int64_t id);
    RowsChanged deleteItem(std::int64_t id);
    RowsChanged deleteItems(const std::vector<std::int64_t>& ids);
    // Every entry, pinned ones too, and every named value.
    RowsChanged clearAll();

    // The largest order index of all entries; 0 when there is none.
    double getMaxOrderIndex();
    // The largest order index below `below` in that pin group; 0 when there is none.
    double getNextOrderIndex(bool isPinned, double below);

private:
    // Runs the clean-up of named values whose item is gone; best effort.
    void cleanUpItemData();

    HistoryConnection* m_db;
};

} // namespace clipboard
