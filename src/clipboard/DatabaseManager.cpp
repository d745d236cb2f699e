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
{
    auto folder = environment.paths().dataHome / environment.shared<core::Identity>().dataFolderName();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto path = folder / (std::string("history") + (environment.defaults().isTrialRun() ? "-trial" : "") + ".db");
    core::logLine("Database path: " + path.string());
    m_dbPath = path;

    auto opened = HistoryConnection::open(path);
    if (!opened.has_value()) {
        core::logLine("❌ DB error: " + opened.error().message());
        return;
    }
    m_db = std::move(opened).value();
    if (auto prepared = HistorySchema::prepare(m_db->database()); !prepared.has_value()) {
        core::logLine("❌ DB error: " + prepared.error().message());
        return;
    }
    core::logLine("Database initialized successfully");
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

} // namespace clipboard
