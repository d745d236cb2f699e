#include "files/ExperienceStore.h"

#include "core/Process.h"
#include "support/TestEnvironment.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using files::StoreRoute;

std::string sqliteCLI(const std::filesystem::path& database, const std::string& commands)
{
    auto result = core::runProcess({ .arguments = { "sqlite3", "-batch", database.string(), commands } });
    if (!result.has_value())
        return "could not run sqlite3: " + result.error().message();
    return result.value().standardOutput + result.value().standardError;
}

std::vector<std::string> fileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

unsigned permissions(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 01000;
}

// A fresh home whose local time zone is ten hours east of UTC, its store and
// the log. The clock starts at 2026-01-01T00:00:00Z, 10:00 local time.
struct UpkeepWorld {
    UpkeepWorld()
    {
        env.paths.temporary = env.home.path() / "tmp";
        std::filesystem::create_directories(env.paths.temporary);
        env.home.setVariable("TZ", "ZLK-10");
        ::tzset();
    }
    ~UpkeepWorld() { ::tzset(); }

    std::filesystem::path storeFolder() const { return env.paths.dataHome / "ZelkAI" / "store"; }
    std::filesystem::path storeFile() const { return storeFolder() / "store.db"; }
    std::filesystem::path backups() const { return storeFolder() / "backups"; }
    std::filesystem::path testFolder() const { return env.paths.temporary / ("ZelkAI-store-tests-" + std::to_string(::geteuid())); }
    std::unique_ptr<files::ExperienceStore> launch() { return std::make_unique<files::ExperienceStore>(env.environment); }

    test::TestEnvironment env;
    test::LogCapture log;
};

// ---- Backups ----

TEST(StoreUpkeepTest, OneBackupADayByTheLocalDateAndTheNewestTenKept)
{
    UpkeepWorld world;
    auto store = world.launch();
    ASSERT_TRUE(store->storePut("owner", "notes", "a", R"({"t":"kept"})", 0).has_value());

    // Three app starts on one local day; the last is past midnight UTC, still
    // the same day ten hours east.
    store->backupStoreLater();
    world.env.loop.advanceBy(8h);
    store->backupStoreLater();
    world.env.loop.advanceBy(5h);
    store->backupStoreLater();
    EXPECT_EQ(store->storeCount("owner", "notes"), 1); // waits for the queued jobs
    EXPECT_EQ(fileNames(world.backups()), std::vector<std::string> { "store-2026-01-01.db" });
    EXPECT_EQ(world.log.count("ZelkAI store: backup store-2026-01-01.db"), 1u);

    // The copy is a sound database with the documents.
    auto backup = world.backups() / "store-2026-01-01.db";
    EXPECT_EQ(sqliteCLI(backup, "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(sqliteCLI(backup, "SELECT app, collection, id, data FROM docs; PRAGMA user_version"), "owner|notes|a|{\"t\":\"kept\"}\n1\n");

    // Older days up to twelve files, and one name that sorts after every date.
    for (int day = 20; day <= 30; ++day)
        std::ofstream(world.backups() / ("store-2025-12-" + std::to_string(day) + ".db")) << "old";
    std::ofstream(world.backups() / "store-notes.db") << "mine";
    std::ofstream(world.backups() / "other.db") << "not a backup";
    ASSERT_EQ(fileNames(world.backups()).size(), 14u);

    // The next local day starts 14 hours after the clock started.
    world.env.loop.advanceBy(1h);
    store->backupStoreLater();
    store.reset();
    EXPECT_EQ(fileNames(world.backups()), (std::vector<std::string> { "other.db", "store-2025-12-24.db", "store-2025-12-25.db",
                                              "store-2025-12-26.db", "store-2025-12-27.db", "store-2025-12-28.db",
                                              "store-2025-12-29.db", "store-2025-12-30.db", "store-2026-01-01.db",
                                              "store-2026-01-02.db", "store-notes.db" }));
    EXPECT_EQ(sqliteCLI(world.backups() / "store-2026-01-02.db", "PRAGMA integrity_check"), "ok\n");
}

TEST(StoreUpkeepTest, AFailedBackupLeavesNoFileAndPrunesNothing)
{
    struct Case {
        const char* name;
        std::function<void(UpkeepWorld&)> arrange;
        const char* failure; // the start of the logged line, or none
    };
    const Case cases[] = {
        { "the backups folder is a file",
            [](UpkeepWorld& w) {
                std::filesystem::create_directories(w.storeFolder());
                std::ofstream(w.backups()) << "x";
            },
            "❌ ZelkAI store backup: " },
        { "the store is not available",
            [](UpkeepWorld& w) {
                std::filesystem::create_directories(w.storeFolder());
                std::ofstream(w.storeFile()) << std::string(4096, 'z');
            },
            nullptr },
        { "twelve old backups and a backup that can't be written",
            [](UpkeepWorld& w) {
                std::filesystem::create_directories(w.backups());
                for (int day = 10; day < 22; ++day)
                    std::ofstream(w.backups() / ("store-2025-12-" + std::to_string(day) + ".db")) << "old";
                // A dangling link where today's file goes is no backup of today.
                std::filesystem::create_symlink(w.backups() / "missing" / "x.db", w.backups() / "store-2026-01-01.db");
            },
            nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpkeepWorld world;
        c.arrange(world);
        std::vector<std::string> before = std::filesystem::is_directory(world.backups()) ? fileNames(world.backups()) : std::vector<std::string> {};
        auto store = world.launch();
        store->backupStoreLater();
        store.reset();
        bool failed = false;
        for (const auto& line : world.log.lines())
            failed = failed || (c.failure && line.rfind(c.failure, 0) == 0);
        EXPECT_EQ(failed, c.failure != nullptr);
        EXPECT_FALSE(world.log.contains("ZelkAI store: backup "));
        if (std::filesystem::is_directory(world.backups())) {
            EXPECT_EQ(fileNames(world.backups()), before);
        }
    }
}

// ---- Compaction ----

// A page of 4096 bytes holds 4092 bytes of an overflowing value.
constexpr std::int64_t kOverflowBytes = 4092;

// Fills the closed store file until it has exactly `pages` pages, `free` of
// them on the free list: a kept table and a dropped one, each of one row whose
// value spills onto a known number of overflow pages.
void shapeStoreFile(const std::filesystem::path& file, std::int64_t pages, std::int64_t free)
{
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    auto count = [&db](const char* pragma) { return db.execAndGet(pragma).getInt64(); };
    std::int64_t kept = pages - free - count("PRAGMA page_count");
    ASSERT_GE(kept, 0);
    ASSERT_GE(free, 1);
    auto tableOf = [&db](const std::string& name, std::int64_t tablePages) {
        db.exec("CREATE TABLE " + name + " (x)");
        SQLite::Statement insert(db, "INSERT INTO " + name + " VALUES (zeroblob(?))");
        insert.bind(1, (tablePages - 1) * kOverflowBytes);
        insert.exec();
    };
    if (kept > 0)
        tableOf("kept", kept);
    tableOf("waste", free);
    db.exec("DROP TABLE waste");
    ASSERT_EQ(count("PRAGMA page_count"), pages);
    ASSERT_EQ(count("PRAGMA freelist_count"), free);
}

TEST(StoreUpkeepTest, CompactionOnlyFromSixtyFivePagesMoreThanHalfFree)
{
    struct Case {
        std::int64_t pages;
        std::int64_t free;
        bool compacts;
    };
    for (const auto& c : { Case { 64, 60, false }, Case { 100, 50, false }, Case { 100, 51, true }, Case { 65, 33, true } }) {
        SCOPED_TRACE(std::to_string(c.free) + " of " + std::to_string(c.pages));
        UpkeepWorld world;
        ASSERT_TRUE(world.launch()->storePut("owner", "notes", "a", "1", 0).has_value());
        shapeStoreFile(world.storeFile(), c.pages, c.free);
        if (HasFatalFailure())
            return;

        auto store = world.launch();
        store->compactStoreLater();
        EXPECT_EQ(store->storeGet("owner", "notes", "a").value_or(nullptr)["data"], 1);
        store.reset();
        auto line = "ZelkAI store: compacted (" + std::to_string(c.free) + " of " + std::to_string(c.pages) + " pages were free)";
        EXPECT_EQ(world.log.count(line), c.compacts ? 1u : 0u);
        auto pagesAfter = std::stoll(sqliteCLI(world.storeFile(), "PRAGMA page_count"));
        EXPECT_EQ(pagesAfter, c.compacts ? c.pages - c.free : c.pages);
        EXPECT_EQ(sqliteCLI(world.storeFile(), "PRAGMA integrity_check"), "ok\n");
    }
}

TEST(StoreUpkeepTest, ACompactionAskedDuringATestIsDropped)
{
    UpkeepWorld world;
    ASSERT_TRUE(world.launch()->storePut("owner", "notes", "a", "1", 0).has_value());
    shapeStoreFile(world.storeFile(), 100, 80);
    if (HasFatalFailure())
        return;

    auto store = world.launch();
    store->useStoreTestCopy("notes");
    store->waitUntilIdle();
    store->compactStoreLater();
    store->dropStoreTestCopy("notes");
    store->waitUntilIdle();
    store.reset();
    EXPECT_FALSE(world.log.contains("compacted"));
    EXPECT_EQ(sqliteCLI(world.storeFile(), "PRAGMA page_count; PRAGMA freelist_count"), "100\n80\n");
}

// ---- The test copy ----

TEST(StoreUpkeepTest, WritesUnderTestReachOnlyTheCopyAndGoWithIt)
{
    UpkeepWorld world;
    auto store = world.launch();
    ASSERT_TRUE(store->storePut("project-1", "notes", "mine", R"("the person's")", 0).has_value());

    store->useStoreTestCopy("notes-2");
    store->waitUntilIdle();
    auto files = fileNames(world.testFolder());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex("ZelkAI-store-test-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.db")))
        << files[0];
    EXPECT_EQ(permissions(world.testFolder()), 0700u);
    EXPECT_EQ(permissions(world.testFolder() / files[0]), 0600u);

    // The copy starts as the person's store; writes under test stay in it.
    EXPECT_EQ(store->storeGet("project-1", "notes", "mine", StoreRoute::TestCopy).value_or(nullptr)["data"], "the person's");
    ASSERT_TRUE(store->storePut("project-1", "notes", "trial", "1", 0, StoreRoute::TestCopy).has_value());
    EXPECT_TRUE(store->storeRemove("project-1", "notes", "mine", StoreRoute::TestCopy));
    EXPECT_EQ(store->storeCount("project-1", "notes", StoreRoute::TestCopy), 1);
    auto listed = store->storeList("project-1", "notes", nullptr, 0, 10, 0, StoreRoute::TestCopy);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed.value().size(), 1u);
    EXPECT_EQ(listed.value()[0]["id"], "trial");
    for (const auto& name : fileNames(world.testFolder()))
        EXPECT_EQ(permissions(world.testFolder() / name), 0600u) << name;

    // Meanwhile the person's store, and the host's questions, see none of it.
    EXPECT_EQ(store->storeCount("project-1", "notes"), 1);
    EXPECT_FALSE(store->storeGet("project-1", "notes", "trial").has_value());
    EXPECT_EQ(store->storeCollectionCounts("project-1"), (files::ExperienceStore::CollectionCounts { { "notes", 1 } }));

    // Another app tested at the same time shares the copy; the first to end
    // leaves it to the other, the last takes it away with its -wal and -shm.
    store->useStoreTestCopy("notes-3");
    store->waitUntilIdle();
    EXPECT_EQ(fileNames(world.testFolder()).size(), 3u);
    store->dropStoreTestCopy("notes-2");
    store->waitUntilIdle();
    EXPECT_EQ(store->storeCount("project-1", "notes", StoreRoute::TestCopy), 1);
    EXPECT_TRUE(store->storeGet("project-1", "notes", "trial", StoreRoute::TestCopy).has_value());
    store->dropStoreTestCopy("notes-2"); // twice changes nothing
    store->waitUntilIdle();
    EXPECT_TRUE(store->storeGet("project-1", "notes", "trial", StoreRoute::TestCopy).has_value());
    store->dropStoreTestCopy("notes-3");
    store->waitUntilIdle();
    EXPECT_TRUE(fileNames(world.testFolder()).empty());

    // Without a copy the test route is the person's store.
    EXPECT_FALSE(store->storeGet("project-1", "notes", "trial", StoreRoute::TestCopy).has_value());
    EXPECT_TRUE(store->storeGet("project-1", "notes", "mine", StoreRoute::TestCopy).has_value());
    store->dropStoreTestCopy("notes-3"); // nothing to drop
    store->waitUntilIdle();
    store.reset();
    EXPECT_EQ(sqliteCLI(world.storeFile(), "SELECT id, data FROM docs"), "mine|\"the person's\"\n");
}

TEST(StoreUpkeepTest, ATestCopyComesOnlyIntoAFolderOfThePersonsOwn)
{
    struct Case {
        const char* name;
        std::function<void(UpkeepWorld&)> arrange;
        bool made;
        const char* failure; // part of the logged line when no copy is made
    };
    const Case cases[] = {
        { "an open folder of ours is closed first",
            [](UpkeepWorld& w) {
                std::filesystem::create_directories(w.testFolder());
                std::filesystem::permissions(w.testFolder(), std::filesystem::perms::all);
            },
            true, nullptr },
        { "a link in the folder's place",
            [](UpkeepWorld& w) {
                std::filesystem::create_directories(w.env.home.path() / "elsewhere");
                std::filesystem::create_directory_symlink(w.env.home.path() / "elsewhere", w.testFolder());
            },
            false, "could not open" },
        { "a file in the folder's place", [](UpkeepWorld& w) { std::ofstream(w.testFolder()) << "x"; }, false, "could not open" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpkeepWorld world;
        c.arrange(world);
        auto store = world.launch();
        store->useStoreTestCopy("notes");
        store->waitUntilIdle();
        bool logged = false;
        for (const auto& line : world.log.lines())
            logged = logged || (line.rfind("❌ ZelkAI store test copy: ", 0) == 0 && c.failure && line.find(c.failure) != std::string::npos);
        EXPECT_EQ(logged, !c.made);
        if (c.made) {
            EXPECT_EQ(permissions(world.testFolder()), 0700u);
            EXPECT_EQ(fileNames(world.testFolder()).size(), 1u);
        }
        EXPECT_TRUE(fileNames(world.env.home.path() / "elsewhere").empty());
        store->dropStoreTestCopy("notes");
        store->waitUntilIdle();
        EXPECT_TRUE(!c.made || fileNames(world.testFolder()).empty());
    }
}

TEST(StoreUpkeepTest, NoTestCopyWhileTheStoreIsUnavailable)
{
    UpkeepWorld world;
    std::filesystem::create_directories(world.storeFolder());
    std::ofstream(world.storeFile()) << std::string(4096, 'z');
    auto store = world.launch();
    store->useStoreTestCopy("notes");
    store->waitUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(world.testFolder()));
    auto put = store->storePut("notes", "notes", "a", "1", 0, StoreRoute::TestCopy);
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error().message(), "the store is not available");
    store->dropStoreTestCopy("notes");
    store->waitUntilIdle();
}

} // namespace
