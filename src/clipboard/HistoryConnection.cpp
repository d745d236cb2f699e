#include "clipboard/HistoryConnection.h"

#include "core/PrivateFolder.h"

#include <SQLiteCpp/Database.h>

#include <system_error>

namespace clipboard {

core::Result<std::shared_ptr<HistoryConnection>> HistoryConnection::open(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
        if (auto made = core::createPrivateFile(file); !made.has_value())
            return made.error();
    }
    try {
        auto database = std::make_unique<SQLite::Database>(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX);
        return std::shared_ptr<HistoryConnection>(new HistoryConnection(std::move(database), file));
    } catch (const std::exception& failure) {
        return core::Error(failure.what());
    }
}

HistoryConnection::HistoryConnection(std::unique_ptr<SQLite::Database> database, std::filesystem::path path)
    : m_database(std::move(database))
    , m_path(std::move(path))
{
}

HistoryConnection::~HistoryConnection() = default;

} // namespace clipboard
