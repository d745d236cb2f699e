#include "clipboard/DatabaseManager.h"

#include "clipboard/HistoryConnection.h"
#include "clipboard/HistorySchema.h"
#include "clipboard/HistoryUpkeep.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include <system_error>

namespace clipboard {

DatabaseManager::DatabaseManager(core::Environment& environment)
    : m_environment(environment)
    , m_db(open(environment, m_dbPath))
    , m_reads(m_db.get())
    , m_changes(m_db.get())
    , m_itemData(m_db.get())
{
}

std::shared_ptr<HistoryConnection> DatabaseManager::open(core::Environment& environment, std::optional<std::filesystem::path>& dbPath)
{
    auto folder = environment.paths().dataHome / environment.shared<core::Identity>().dataFolderName();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto path = folder / (std::string("history") + (environment.defaults().isTrialRun() ? "-trial" : "") + ".db");
    core::logLine("Database path: " + path.string());
    dbPath = path;

    auto opened = HistoryConnection::open(path);
    if (!opened.has_value()) {
        core::logLine("❌ DB error: " + opened.error().message());
        return nullptr;
    }
    auto connection = std::move(opened).value();
    // A later step that fails leaves the connection open on what was prepared.
    if (auto prepared = HistorySchema::prepare(connection->database()); !prepared.has_value()) {
        core::logLine("❌ DB error: " + prepared.error().message());
        return connection;
    }
    core::logLine("Database initialized successfully");
    return connection;
}

DatabaseManager::~DatabaseManager() = default;

DatabaseManager& DatabaseManager::shared()
{
    return core::env().shared<DatabaseManager>();
}

void DatabaseManager::compactHistoryOnce()
{
    auto& defaults = m_environment.defaults();
    if (defaults.boolean(kCompactedOnceKey) || !m_db)
        return;
    // Set first: a failure below must not bring the upkeep back at every launch.
    defaults.set(kCompactedOnceKey, true);
    core::globalQueue(core::QueuePriority::Utility).async([connection = m_db] { HistoryUpkeep::compactIfMostlyFree(*connection); });
}

void DatabaseManager::compact()
{
    if (m_db)
        HistoryUpkeep::compact(*m_db);
}

void DatabaseManager::scheduleCompaction()
{
    if (!m_db)
        return;
    core::globalQueue(core::QueuePriority::Utility).async([weak = std::weak_ptr<HistoryConnection>(m_db)] {
        if (auto connection = weak.lock())
            HistoryUpkeep::compact(*connection);
    });
}

RowsChanged DatabaseManager::clearAll()
{
    auto rows = m_changes.clearAll();
    if (rows)
        scheduleCompaction();
    return rows;
}

std::int64_t DatabaseManager::databaseFileSize() const
{
    return HistoryUpkeep::databaseFileSize(m_dbPath);
}

} // namespace clipboard
