#pragma once

#include "host/ClipboardItem.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace clipboard {

class DatabaseManager;

// The entries the list window holds: every pinned entry, then the newest
// others, 500 in all. An open reads and shows only its first page; the rest
// is read when the page asks for it or something needs the whole list.
class ItemList {
public:
    static constexpr int kLimit = 500;
    // Unpinned entries in the first page: more than the window shows at once.
    static constexpr int kFirstOthers = 40;

    explicit ItemList(DatabaseManager& database);

    // Reads the first page only: whole when the history holds no more.
    void loadFirstPage();
    // Takes a list that is whole already (a test's copies).
    void assign(std::vector<host::ClipboardItem> items);
    // Reads the rest of the list, once.
    void complete();
    bool isComplete() const { return m_complete; }

    // The leading pinned entries and the next kFirstOthers, of what is read.
    std::size_t firstPageSize() const;
    // What has been read, pinned first; the whole list once complete.
    const std::vector<host::ClipboardItem>& loaded() const { return m_items; }
    std::vector<host::ClipboardItem>& loaded() { return m_items; }
    // A new number at every read of the list: pieces of an earlier one are not the same list.
    std::uint64_t generation() const { return m_generation; }

private:
    std::size_t pinnedCount() const;

    DatabaseManager& m_database;
    std::vector<host::ClipboardItem> m_items;
    bool m_complete = true;
    std::uint64_t m_generation = 0;
};

} // namespace clipboard
