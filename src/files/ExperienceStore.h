#pragma once

#include "core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class DispatchQueue;
class Environment;
} // namespace core

namespace SQLite {
class Statement;
}

namespace files {

class StoreConnection;

// Which database a page's call reaches: the person's documents, or the
// throwaway copy of the store while the builder tests the calling app (the
// person's documents when no copy could be made).
enum class StoreRoute {
    Person,
    TestCopy,
};

// A stored document's row as a get or a list walks it: id, data, shape,
// created_at and updated_at; values of another type than expected read as "",
// null, 0 and 1970. The texts last until the walk's next row.
struct StoredRow {
    std::string_view id;
    std::string_view data;
    std::int64_t shape = 0;
    double createdAt = 0;
    double updatedAt = 0;
    // The data text is known to be JSON (less a byte order mark) without a check of its own.
    bool dataIsJSON = false;
};

// The JSON documents of every app, in one SQLite file shared by all apps and
// kept apart by an owner key: the id of the project that holds the app, else
// the app's own id. All database work runs on one serial queue; each call
// below makes that hop itself and waits for the answer, so none of them may be
// called from a job of that queue.
//
// A document is a JSON object with exactly "id" (text), "data" (the stored
// JSON value, null when the stored text doesn't parse), "shape" (integer),
// "createdAt" and "updatedAt" (ISO 8601 in UTC, whole seconds, "Z").
class ExperienceStore {
public:
    // The store's failure: one plain sentence that callers pass on unchanged.
    using Problem = core::Error;
    using CollectionCounts = std::map<std::string, std::int64_t>;

    static constexpr const char* kNotAvailable = "the store is not available";
    // The most a document's data may hold, as JSON text.
    static constexpr std::size_t kLargestDocument = 1024 * 1024;
    // The most documents one list answers, and the most bytes of JSON text.
    static constexpr std::int64_t kMostListed = 1000;
    static constexpr std::size_t kLargestListAnswer = 16 * 1024 * 1024;
    // Name prefix of the throwaway copies used while the builder tests an app.
    // They lie in a folder of the person's own under the temporary folder
    // (testCopyFolder); copies an earlier run left there go when the store opens.
    static constexpr const char* kTestCopyPrefix = "ZelkAI-store-test-";
    static constexpr const char* kTestCopyFolderPrefix = "ZelkAI-store-tests-";
    // The daily copies of the store, in its folder.
    static constexpr const char* kBackupsFolder = "backups";
    static constexpr size_t kKeptBackups = 10;

    // Opens the database on the store's queue and waits for it. When opening
    // fails the store stays unavailable for its whole life.
    explicit ExperienceStore(core::Environment& environment);
    ~ExperienceStore();
    ExperienceStore(const ExperienceStore&) = delete;
    ExperienceStore& operator=(const ExperienceStore&) = delete;

    // The one store of the current environment, made on first use.
    static ExperienceStore& shared();

    // <data folder>/store, or store-trial while the trial-run flag is set
    // (read each time).
    std::filesystem::path storeFolderURL() const;

    // The page calls; each goes where its route says.
    //
    // Writes a document; without an id it makes a new lower-case UUID. `data`
    // is the JSON text of the value; other text is refused. An update keeps
    // the row's creation time.
    core::Result<nlohmann::json> storePut(const std::string& owner, const std::string& collection,
        const std::optional<std::string>& id, const std::string& data, std::int64_t shape,
        StoreRoute route = StoreRoute::Person);
    std::optional<nlohmann::json> storeGet(const std::string& owner, const std::string& collection, const std::string& id,
        StoreRoute route = StoreRoute::Person);
    // `filter` maps top-level field names of the data to a value each must
    // equal (null, a boolean, a number or a text); anything but an object is no
    // filter. `orderIndex` is what storeOrderIndex gives for "newest",
    // "oldest" or "updated".
    core::Result<std::vector<nlohmann::json>> storeList(const std::string& owner, const std::string& collection,
        const nlohmann::json& filter, int orderIndex, std::int64_t limit, std::int64_t offset,
        StoreRoute route = StoreRoute::Person);
    std::int64_t storeCount(const std::string& owner, const std::string& collection, StoreRoute route = StoreRoute::Person);
    // Whether a document was deleted.
    bool storeRemove(const std::string& owner, const std::string& collection, const std::string& id,
        StoreRoute route = StoreRoute::Person);

    // The page calls again, for the main thread: each runs on the store's
    // queue, which also writes its answer as JSON text, and hands the answer
    // to `done` on the main loop. A call sent to an idle queue is waited for
    // briefly (a list a little longer), and then `done` runs before the call
    // returns. The data of a put is read on the queue too: it must stay as it
    // is until `done` has run.
    struct Place {
        std::string owner;
        std::string collection;
        StoreRoute route = StoreRoute::Person;
    };
    struct Written {
        std::string id;
        std::string documentJSON;
    };
    void putLater(Place place, std::optional<std::string> id, const nlohmann::json& data, std::int64_t shape,
        std::function<void(core::Result<Written>)> done);
    // "null" when there is no such document.
    void getLater(Place place, std::string id, std::function<void(std::string documentJSON)> done);
    // The documents as one JSON list; refused beyond kLargestListAnswer.
    void listLater(Place place, nlohmann::json filter, int orderIndex, std::int64_t limit, std::int64_t offset,
        std::function<void(core::Result<std::string>)> done);
    void countLater(Place place, std::function<void(std::int64_t)> done);
    void removeLater(Place place, std::string id, std::function<void(bool)> done);

    // For the app host, always on the person's documents: per collection, the
    // number of documents; the length in characters of all the owner's data
    // texts; and removal of them all.
    CollectionCounts storeCollectionCounts(const std::string& owner);
    std::int64_t storeDataSize(const std::string& owner);
    void storeRemoveApp(const std::string& owner);

    // 0 for "newest", 1 for "oldest", 2 for "updated", 3 for anything else.
    static int storeOrderIndex(std::string_view order);

    // Removes all the owner's documents later, on the store's queue.
    void removeAppLater(const std::string& owner);

    // Upkeep. Queued on the store's queue, returning at once: the day's backup
    // (backups/store-yyyy-MM-dd.db by the local date, at most one a day, the
    // newest kKeptBackups kept), and a compaction when at least 65 pages are
    // mostly free and no test copy is open.
    void backupStoreLater();
    void compactStoreLater();

    // The test copy, shared by every app under test: the first app that uses
    // it has the store copied, later ones join, and it closes and goes with
    // the last one that drops it. Both are queued and return at once; calls
    // queued after them see the copy or its end. Using it while the store is
    // unavailable makes no copy.
    void useStoreTestCopy(const std::string& appId);
    void dropStoreTestCopy(const std::string& appId);
    // Waits until everything queued so far has run. Never on the main thread
    // of the program; tests use it.
    void waitUntilIdle();
    // <temporary folder>/ZelkAI-store-tests-<user id>.
    std::filesystem::path testCopyFolder() const;

private:
    void openStore();
    core::Result<std::unique_ptr<StoreConnection>> openAndMigrate();
    static core::Result<void> migrateStore(StoreConnection& connection);
    // The connection of the calls that pages make, and of the app host's.
    StoreConnection* pageConnection(StoreRoute route)
    {
        return route == StoreRoute::TestCopy && m_testDB ? m_testDB.get() : m_db.get();
    }
    StoreConnection* hostConnection() { return m_db.get(); }
    double now() const;

    // The page calls' work, on the store's queue. A get or a list hands each
    // row to `read`, which answers false to stop the walk.
    using RowReader = std::function<bool(const StoredRow& row)>;
    struct PutTimes {
        std::string id;
        double createdAt = 0;
        double updatedAt = 0;
    };
    core::Result<PutTimes> putNow(const std::string& owner, const std::string& collection,
        const std::optional<std::string>& id, const std::string& data, std::int64_t shape, StoreRoute route);
    // Whether there was such a document.
    bool getNow(const std::string& owner, const std::string& collection, const std::string& id, StoreRoute route,
        const RowReader& read);
    core::Result<void> listNow(const std::string& owner, const std::string& collection, const nlohmann::json& filter,
        int orderIndex, std::int64_t limit, std::int64_t offset, StoreRoute route, const RowReader& read);
    std::int64_t countNow(const std::string& owner, const std::string& collection, StoreRoute route);
    bool removeNow(const std::string& owner, const std::string& collection, const std::string& id, StoreRoute route);
    void removeAppNow(const std::string& owner);
    // Checks the data texts of the route's file a slice at a time, each slice
    // a job of the store's queue.
    void checkStoredTextsLater(StoreRoute route);

    // Upkeep, on the store's queue.
    void removeStaleTestCopies();
    void backupStoreNow(const std::filesystem::path& folder, const std::string& name);
    void compactStoreNow();
    void makeStoreTestCopy();
    void closeStoreTestCopy();

    core::Environment& m_environment;
    std::unique_ptr<core::DispatchQueue> m_queue;
    // Set while the store closes: a check of the texts then stops.
    std::atomic<bool> m_closing = false;
    std::unique_ptr<StoreConnection> m_db;
    // The test copy: its connection and file, both present or both absent,
    // and the apps under test that use it.
    std::unique_ptr<StoreConnection> m_testDB;
    std::optional<std::filesystem::path> m_testFile;
    std::set<std::string> m_testUsers;
};

} // namespace files
