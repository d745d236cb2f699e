#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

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

private:
    core::Environment& m_environment;
    std::shared_ptr<HistoryConnection> m_db;
    std::optional<std::filesystem::path> m_dbPath;
};

} // namespace clipboard
