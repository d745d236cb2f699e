#include "files/StoreConnection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace files {

namespace {
constexpr int kBusyTimeoutMilliseconds = 3000;
// The list texts vary with the filters a page sends; past this many texts the
// cache starts again rather than grow without bound.
constexpr size_t kMaxStatements = 64;
}

core::Result<std::unique_ptr<StoreConnection>> StoreConnection::open(const std::filesystem::path& file)
{
    try {
        // One thread at a time uses a connection (its statement cache needs that
        // anyway), so SQLite's own lock around every call is left out.
        auto database = std::make_unique<SQLite::Database>(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
        database->setBusyTimeout(kBusyTimeoutMilliseconds);
        database->exec("PRAGMA journal_mode=WAL");
        database->exec("PRAGMA synchronous=NORMAL");
        database->exec("PRAGMA journal_size_limit=4194304");
        return std::unique_ptr<StoreConnection>(new StoreConnection(std::move(database)));
    } catch (const std::exception& error) {
        return core::Error(error.what());
    }
}

StoreConnection::StoreConnection(std::unique_ptr<SQLite::Database> database)
    : m_database(std::move(database))
{
}

StoreConnection::~StoreConnection() = default;

SQLite::Statement& StoreConnection::statement(const std::string& sql)
{
    if (auto found = m_statements.find(sql); found != m_statements.end())
        return *found->second;
    if (m_statements.size() >= kMaxStatements)
        m_statements.clear(); // callers hold at most one statement at a time, and none while asking
    auto prepared = std::make_unique<SQLite::Statement>(*m_database, sql);
    return *m_statements.emplace(sql, std::move(prepared)).first->second;
}

ScopedStatement::ScopedStatement(StoreConnection& connection, const std::string& sql)
    : m_statement(connection.statement(sql))
{
}

ScopedStatement::~ScopedStatement()
{
    m_statement.tryReset();
}

std::optional<std::int64_t> pragmaInteger(StoreConnection& connection, const std::string& pragma)
{
    try {
        ScopedStatement query(connection, pragma);
        if (!query->executeStep() || !query->getColumn(0).isInteger())
            return std::nullopt;
        return query->getColumn(0).getInt64();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace files
