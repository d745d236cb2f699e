#pragma once

#include "clipboard/HistoryChanges.h"
#include "clipboard/HistoryReads.h"
#include "clipboard/ItemDataStore.h"
#include "host/ClipboardItem.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace clipboard {

class HistoryConnection;

// The clipboard history store: the one connection to history.db in the data
// folder (history-trial.db in a trial run), opened, brought up to date and
// kept small here. Made on the main thread, where all its reads and changes
// run; only the compaction leaves it, holding the connection, not the manager.
class DatabaseManager {
public:
    // The user-defaults flag of the launch upkeep; a raw key, the same in a trial run.
    static constexpr const char* kCompactedOnceKey = "zelk_db_compacted_once";

    // Opens and prepares the file; a failure is logged and leaves no connection.
    explicit DatabaseManager(core::Environment& environment);
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // The environment's manager; main thread only.
    static DatabaseManager& shared();

    // None when opening failed; it is never retried.
    const std::shared_ptr<HistoryConnection>& db() const { return m_db; }
    // Set before opening, also when opening then fails.
    const std::optional<std::filesystem::path>& dbPath() const { return m_dbPath; }

    // The launch upkeep, once per user: sets the flag, then counts the pages
    // on a utility worker and compacts a file more than half free.
    void compactHistoryOnce();
    // Compacts now, on the calling thread.
    void compact();
    // Compacts on a utility worker, unless the manager is gone by then.
    void scheduleCompaction();

    // Reads: every pinned entry, then the newest unpinned ones up to `limit`
    // in all (and at most `unpinnedLimit` of those), without image bytes; the
    // unpinned ones after the newest `skip`; one whole entry; one entry's image.
    std::vector<host::ClipboardItem> fetchRecentItems(int limit, std::optional<int> unpinnedLimit = std::nullopt)
    {
        return m_reads.fetchRecentItems(limit, unpinnedLimit);
    }
    std::vector<host::ClipboardItem> fetchUnpinnedItems(int skip, int count) { return m_reads.fetchUnpinnedItems(skip, count); }
    std::optional<host::ClipboardItem> loadFullItem(std::int64_t id) { return m_reads.loadFullItem(id); }
    std::optional<std::string> fetchImage(std::int64_t id) { return m_reads.fetchImage(id); }

    // Changes; each reports whether its statement ran and the rows it changed.
    std::optional<std::int64_t> insert(const host::ClipboardItem& item) { return m_changes.insert(item); }
    bool restore(const host::ClipboardItem& item) { return m_changes.restore(item); }
    RowsChanged updateCustomTitle(std::int64_t id, const std::optional<std::string>& title) { return m_changes.updateCustomTitle(id, title); }
    RowsChanged updateTextContent(std::int64_t id, const std::string& text, const std::string& preview)
    {
        return m_changes.updateTextContent(id, text, preview);
    }
    RowsChanged pinItem(std::int64_t id) { return m_changes.pinItem(id); }
    RowsChanged unpinItem(std::int64_t id) { return m_changes.unpinItem(id); }
    RowsChanged deleteItem(std::int64_t id) { return m_changes.deleteItem(id); }
    RowsChanged deleteItems(const std::vector<std::int64_t>& ids) { return m_changes.deleteItems(ids); }
    // Empties the history and then compacts the file on a worker.
    RowsChanged clearAll();
    double getMaxOrderIndex() { return m_changes.getMaxOrderIndex(); }
    double getNextOrderIndex(bool isPinned, double below) { return m_changes.getNextOrderIndex(isPinned, below); }
    // Bytes of the main file, without its write-ahead log; 0 without one.
    std::int64_t databaseFileSize() const;

    // Named values of entries.
    std::map<std::int64_t, std::map<std::string, std::string>> fetchItemData(const std::vector<std::int64_t>& ids)
    {
        return m_itemData.fetchItemData(ids);
    }
    std::optional<std::string> setItemData(std::int64_t itemId, const std::string& name, const std::optional<std::string>& value)
    {
        return m_itemData.setItemData(itemId, name, value);
    }

private:
    // Finds, opens and prepares the file, setting `dbPath` on the way.
    static std::shared_ptr<HistoryConnection> open(core::Environment& environment, std::optional<std::filesystem::path>& dbPath);

    core::Environment& m_environment;
    std::optional<std::filesystem::path> m_dbPath;
    std::shared_ptr<HistoryConnection> m_db;
    HistoryReads m_reads;
    HistoryChanges m_changes;
    ItemDataStore m_itemData;
};

} // namespace clipboard
