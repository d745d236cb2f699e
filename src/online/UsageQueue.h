#pragma once

#include "core/DispatchQueue.h"
#include "core/EventLoop.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <vector>

namespace online {

// The usage records waiting for delivery, oldest first, and the mark of the
// one batch in flight. Every read and change runs on the serial queue
// "orvane.usage"; the file `usage-queue.json` holds the whole queue as one
// JSON array, rewritten atomically from the thread that saves. Any thread.
class UsageQueue {
public:
    static constexpr size_t kCapacity = 2000;
    static constexpr size_t kBatchSize = 500;
    static constexpr std::chrono::seconds kMaximumAge { 604'800 };

    // A batch taken for a request; only the flush that took the mark clears it.
    struct Batch {
        std::vector<nlohmann::json> records;
        bool holdsMark = false;
    };

    explicit UsageQueue(std::filesystem::path file);
    UsageQueue(const UsageQueue&) = delete;
    UsageQueue& operator=(const UsageQueue&) = delete;

    const std::filesystem::path& file() const { return m_file; }

    // Reads the file once per process, before anything else touches the
    // queue: its records of the last seven days (by "ts") come before any
    // appended since. A file that is missing or not an array of objects
    // leaves the queue as it is. `now` dates the cut-off.
    void loadUsageQueue(core::WallTime now);
    // Appends the record, keeping the newest 2000.
    void appendUsageRecord(nlohmann::json record, core::WallTime now);
    size_t usageQueueCount();
    // The oldest 500 records and the mark; nothing, without the mark, while
    // another batch is in flight.
    Batch takeUsageBatch();
    // Clears the mark when the batch holds it; after a success removes the
    // batch's records by "event_id", whatever came since.
    void finishUsageBatch(bool ok, const Batch& batch);
    // Drops every waiting record, and those of the file when it was not read yet.
    void clearUsageQueue();
    // Writes the queue as it is now; a save whose copy is older than one
    // already written writes nothing. Failures are ignored.
    void saveUsageQueue(core::WallTime now);

    bool isInFlight();
    std::vector<nlohmann::json> records();

private:
    // A record and its compact JSON text, made once as it is queued.
    struct Entry {
        nlohmann::json record;
        std::string text;
    };
    static Entry entry(nlohmann::json record);
    // On the queue.
    void loadOnce(core::WallTime now);
    void keepNewest();

    std::filesystem::path m_file;
    std::deque<Entry> m_records;
    bool m_inFlight = false;
    bool m_loaded = false;
    std::uint64_t m_snapshots = 0;
    // Held while a snapshot is written, so that the newest one stays.
    std::mutex m_writeMutex;
    std::uint64_t m_written = 0;
    core::DispatchQueue m_queue { core::kUsageQueueLabel, 1 };
};

} // namespace online
