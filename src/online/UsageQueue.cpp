#include "online/UsageQueue.h"

#include "core/FileUtilities.h"
#include "core/IsoDate.h"
#include "core/ParseJson.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace online {

namespace {

bool isFresh(const nlohmann::json& record, core::WallTime cutOff)
{
    auto ts = record.find("ts");
    if (ts == record.end() || !ts->is_string())
        return false;
    auto time = core::parseInternetDateTime(ts->get<std::string>());
    return time && *time > cutOff;
}

} // namespace

UsageQueue::UsageQueue(std::filesystem::path file)
    : m_file(std::move(file))
{
}

UsageQueue::Entry UsageQueue::entry(nlohmann::json record)
{
    // Invalid UTF-8 in a text becomes U+FFFD: one such record must not keep
    // every later save from being written.
    auto text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return { std::move(record), std::move(text) };
}

void UsageQueue::keepNewest()
{
    if (m_records.size() > kCapacity)
        m_records.erase(m_records.begin(), m_records.end() - kCapacity);
}

void UsageQueue::loadOnce(core::WallTime now)
{
    if (std::exchange(m_loaded, true))
        return;
    auto text = core::readTextFile(m_file);
    if (!text.has_value())
        return;
    auto parsed = core::parseJson(text.value());
    if (!parsed.has_value() || !parsed.value().is_array())
        return;
    for (const auto& record : parsed.value())
        if (!record.is_object())
            return;
    std::vector<Entry> fresh;
    for (auto& record : parsed.value())
        if (isFresh(record, now - kMaximumAge))
            fresh.push_back(entry(std::move(record)));
    m_records.insert(m_records.begin(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    keepNewest();
}

void UsageQueue::loadUsageQueue(core::WallTime now)
{
    m_queue.sync([&] { loadOnce(now); });
}

void UsageQueue::appendUsageRecord(nlohmann::json record, core::WallTime now)
{
    auto queued = entry(std::move(record));
    m_queue.sync([&] {
        loadOnce(now);
        m_records.push_back(std::move(queued));
        keepNewest();
    });
}

size_t UsageQueue::usageQueueCount()
{
    return m_queue.sync([&] { return m_records.size(); });
}

UsageQueue::Batch UsageQueue::takeUsageBatch()
{
    return m_queue.sync([&] {
        Batch batch;
        if (m_inFlight)
            return batch;
        m_inFlight = true;
        batch.holdsMark = true;
        auto count = std::min(m_records.size(), kBatchSize);
        for (size_t i = 0; i < count; ++i)
            batch.records.push_back(m_records[i].record);
        return batch;
    });
}

void UsageQueue::finishUsageBatch(bool ok, const Batch& batch)
{
    m_queue.sync([&] {
        if (batch.holdsMark)
            m_inFlight = false;
        if (!ok)
            return;
        std::set<std::string> delivered;
        for (const auto& record : batch.records) {
            auto id = record.find("event_id");
            if (id != record.end() && id->is_string())
                delivered.insert(id->get<std::string>());
        }
        std::erase_if(m_records, [&](const Entry& entry) {
            auto id = entry.record.find("event_id");
            return delivered.contains(id != entry.record.end() && id->is_string() ? id->get<std::string>() : std::string());
        });
    });
}

void UsageQueue::clearUsageQueue()
{
    // What the file holds goes too: it is never loaded after this.
    m_queue.sync([&] {
        m_loaded = true;
        m_records.clear();
    });
}

void UsageQueue::saveUsageQueue(core::WallTime now)
{
    auto [number, text] = m_queue.sync([&] {
        loadOnce(now);
        size_t size = 2;
        for (const auto& queued : m_records)
            size += queued.text.size() + 1;
        std::string array;
        array.reserve(size);
        array += '[';
        for (const auto& queued : m_records) {
            if (array.size() > 1)
                array += ',';
            array += queued.text;
        }
        array += ']';
        return std::make_pair(++m_snapshots, std::move(array));
    });
    std::lock_guard lock(m_writeMutex);
    if (number <= m_written)
        return;
    std::error_code ignored;
    std::filesystem::create_directories(m_file.parent_path(), ignored);
    (void)core::writeFileAtomically(m_file, text);
    m_written = number;
}

bool UsageQueue::isInFlight()
{
    return m_queue.sync([&] { return m_inFlight; });
}

std::vector<nlohmann::json> UsageQueue::records()
{
    return m_queue.sync([&] {
        std::vector<nlohmann::json> records;
        for (const auto& queued : m_records)
            records.push_back(queued.record);
        return records;
    });
}

} // namespace online
