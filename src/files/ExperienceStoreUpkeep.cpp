// The store's upkeep: daily backups, compaction and the test copy.

#include "files/ExperienceStore.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/PrivateFolder.h"
#include "core/Uuid.h"
#include "files/StoreConnection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <unistd.h>

namespace files {

namespace {

// Compaction needs at least this many pages, more than half of them free.
constexpr std::int64_t kCompactionPages = 65;
constexpr const char* kBackupPrefix = "store-";
constexpr const char* kBackupSuffix = ".db";

// "store-" and the local date of `when` in the Gregorian form yyyy-MM-dd, ".db".
std::string backupFileName(core::WallTime when)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char date[32];
    if (std::strftime(date, sizeof date, "%Y-%m-%d", &local) == 0)
        date[0] = '\0';
    return std::string(kBackupPrefix) + date + kBackupSuffix;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Keeps the last kKeptBackups backup names in plain character order; a folder
// that can't be listed or a file that can't be deleted is left as it is.
void pruneBackups(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        auto name = entry->path().filename().string();
        if (name.rfind(kBackupPrefix, 0) == 0 && endsWith(name, kBackupSuffix))
            names.push_back(std::move(name));
    }
    if (error)
        return;
    std::sort(names.begin(), names.end());
    for (size_t index = 0; index + ExperienceStore::kKeptBackups < names.size(); ++index)
        std::filesystem::remove(folder / names[index], error);
}

std::string upperCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

void removeTestFiles(const std::filesystem::path& file)
{
    std::error_code error;
    for (const char* companion : { "", "-wal", "-shm" })
        std::filesystem::remove(file.string() + companion, error);
}

} // namespace

std::filesystem::path ExperienceStore::testCopyFolder() const
{
    return m_environment.paths().temporary / (std::string(kTestCopyFolderPrefix) + std::to_string(::geteuid()));
}

void ExperienceStore::removeStaleTestCopies()
{
    auto folder = testCopyFolder();
    // A folder that isn't the person's own is not looked into.
    if (!core::checkPrivateFolder(folder, core::CreateFolder::No).has_value())
        return;
    std::vector<std::filesystem::path> stale;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().rfind(kTestCopyPrefix, 0) == 0)
            stale.push_back(entry->path());
    }
    for (const auto& path : stale)
        std::filesystem::remove(path, error);
}

// ---- Backups ----

void ExperienceStore::backupStoreLater()
{
    // The folder and the date are read here, on the main thread.
    auto folder = storeFolderURL() / kBackupsFolder;
    auto name = backupFileName(m_environment.loop().wallNow());
    m_queue->async([this, folder = std::move(folder), name = std::move(name)] { backupStoreNow(folder, name); });
}

void ExperienceStore::backupStoreNow(const std::filesystem::path& folder, const std::string& name)
{
    if (!m_db)
        return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    auto file = folder / name;
    // One backup a day; "VACUUM INTO" would refuse the file anyway.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        return;
    try {
        SQLite::Statement vacuum(m_db->database(), "VACUUM INTO ?");
        vacuum.bind(1, file.string());
        vacuum.exec();
    } catch (const std::exception& failure) {
        core::logLine(std::string("❌ ZelkAI store backup: ") + failure.what());
        std::filesystem::remove(file, error);
        return;
    }
    core::logLine("ZelkAI store: backup " + name);
    pruneBackups(folder);
}

// ---- Compaction ----

void ExperienceStore::compactStoreLater()
{
    m_queue->async([this] { compactStoreNow(); });
}

void ExperienceStore::compactStoreNow()
{
    // Asked during a test run: dropped, not kept for later.
    if (m_testDB || !m_db)
        return;
    auto pages = pragmaInteger(*m_db, "PRAGMA page_count");
    auto free = pragmaInteger(*m_db, "PRAGMA freelist_count");
    if (!pages || !free || *pages < kCompactionPages || *free * 2 <= *pages)
        return;
    try {
        m_db->database().exec("VACUUM");
        m_db->database().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception& failure) {
        core::logLine(std::string("❌ ZelkAI store compact: ") + failure.what());
        return;
    }
    core::logLine("ZelkAI store: compacted (" + std::to_string(*free) + " of " + std::to_string(*pages) + " pages were free)");
}

// ---- The test copy ----

void ExperienceStore::useStoreTestCopy(const std::string& appId)
{
    m_queue->async([this, appId] {
        m_testUsers.insert(appId);
        makeStoreTestCopy();
    });
}

void ExperienceStore::dropStoreTestCopy(const std::string& appId)
{
    m_queue->async([this, appId] {
        m_testUsers.erase(appId);
        if (m_testUsers.empty())
            closeStoreTestCopy();
    });
}

void ExperienceStore::waitUntilIdle()
{
    m_queue->waitUntilIdle();
}

void ExperienceStore::makeStoreTestCopy()
{
    // A copy that exists is kept: what the tests wrote stays visible to them.
    if (m_testDB || !m_db)
        return;
    auto folder = testCopyFolder();
    auto made = [&]() -> core::Result<std::filesystem::path> {
        RETURN_IF_ERROR(core::checkPrivateFolder(folder, core::CreateFolder::Yes));
        ASSIGN_OR_RETURN(auto uuid, core::makeUUID());
        auto file = folder / (kTestCopyPrefix + upperCased(uuid) + ".db");
        // "VACUUM INTO" fills an empty file and keeps its mode; SQLite gives
        // the copy's -wal and -shm files the same mode.
        RETURN_IF_ERROR(core::createPrivateFile(file));
        try {
            SQLite::Statement vacuum(m_db->database(), "VACUUM INTO ?");
            vacuum.bind(1, file.string());
            vacuum.exec();
        } catch (const std::exception& failure) {
            removeTestFiles(file);
            return core::Error(failure.what());
        }
        auto connection = StoreConnection::open(file);
        if (!connection.has_value()) {
            removeTestFiles(file);
            return connection.error();
        }
        m_testDB = std::move(connection).value();
        return file;
    }();
    if (!made.has_value()) {
        core::logLine("❌ ZelkAI store test copy: " + made.error().message());
        return;
    }
    m_testFile = made.value();
}

void ExperienceStore::closeStoreTestCopy()
{
    m_testDB.reset();
    if (m_testFile)
        removeTestFiles(*m_testFile);
    m_testFile.reset();
}

} // namespace files
