#pragma once

#include "core/Result.h"

#include <filesystem>
#include <memory>

namespace SQLite {
class Database;
}

namespace clipboard {

// The one connection to the clipboard history file. SQLite serialises its
// statements (it is opened fully mutexed), so the main thread's reads and
// changes and the upkeep's compaction on a worker can share it; whoever runs
// a statement holds the connection, so it outlives the manager while a worker
// still uses it.
class HistoryConnection {
public:
    // Opens the file for reading and writing. A missing file is first made
    // empty and readable by its owner only, so the file and the journal files
    // SQLite makes beside it keep the clipboard private.
    static core::Result<std::shared_ptr<HistoryConnection>> open(const std::filesystem::path& file);
    ~HistoryConnection();
    HistoryConnection(const HistoryConnection&) = delete;
    HistoryConnection& operator=(const HistoryConnection&) = delete;

    SQLite::Database& database() { return *m_database; }
    const std::filesystem::path& path() const { return m_path; }

private:
    HistoryConnection(std::unique_ptr<SQLite::Database> database, std::filesystem::path path);

    std::unique_ptr<SQLite::Database> m_database;
    std::filesystem::path m_path;
};

} // namespace clipboard
