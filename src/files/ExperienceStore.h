#pragma once

#include "core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class DispatchQueue;
class Environment;
} // namespace core

namespace files {

class StoreConnection;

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
    // Name prefix of the throwaway copies used while the builder tests an app;
    // copies an earlier run left in the temporary folder go when the store opens.
    static constexpr const char* kTestCopyPrefix = "ZelkAI-store-test-";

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

    // Writes a document; without an id it makes a new lower-case UUID. `data`
    // is the JSON text of the value. An update keeps the row's creation time.
    core::Result<nlohmann::json> storePut(const std::string& owner, const std::string& collection,
        const std::optional<std::string>& id, const std::string& data, std::int64_t shape);
    std::optional<nlohmann::json> storeGet(const std::string& owner, const std::string& collection, const std::string& id);
    // `filter` maps top-level field names of the data to a value each must
    // equal (null, a boolean, a number or a text); anything but an object is no
    // filter. `orderIndex` is what storeOrderIndex gives for "newest",
    // "oldest" or "updated".
    core::Result<std::vector<nlohmann::json>> storeList(const std::string& owner, const std::string& collection,
        const nlohmann::json& filter, int orderIndex, std::int64_t limit, std::int64_t offset);
    std::int64_t storeCount(const std::string& owner, const std::string& collection);
    // Whether a document was deleted.
    bool storeRemove(const std::string& owner, const std::string& collection, const std::string& id);

    // For the app host: per collection, the number of documents; the length in
    // characters of all the owner's data texts; and removal of them all.
    CollectionCounts storeCollectionCounts(const std::string& owner);
    std::int64_t storeDataSize(const std::string& owner);
    void storeRemoveApp(const std::string& owner);

    // 0 for "newest", 1 for "oldest", 2 for "updated", 3 for anything else.
    static int storeOrderIndex(std::string_view order);

private:
    void openStore();
    core::Result<std::unique_ptr<StoreConnection>> openAndMigrate();
    static core::Result<void> migrateStore(StoreConnection& connection);
    // The connection of the calls that pages make, and of the app host's.
    StoreConnection* pageConnection() { return m_db.get(); }
    StoreConnection* hostConnection() { return m_db.get(); }
    double now() const;

    core::Environment& m_environment;
    std::unique_ptr<core::DispatchQueue> m_queue;
    std::unique_ptr<StoreConnection> m_db;
};

} // namespace files
