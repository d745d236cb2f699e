#pragma once

#include "core/DispatchQueue.h"
#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>

namespace core {
class Environment;
}

namespace online {

// The once-a-day snapshot of the installation and its apps, sent beside a
// usage delivery: due at the first check of a new UTC day and six hours
// after the last attempt; a post that was not accepted is tried again after
// 15 minutes. The apps' files are read and git runs on a worker of its own;
// the record is put together on the main thread. Main thread.
class DailyUsageState {
public:
    static constexpr const char* kLastDayAtKey = "UsageLastDayAt";
    static constexpr const char* kQueueLabel = "orvane.daily-state";
    static constexpr std::chrono::hours kRepeatAfter { 6 };
    static constexpr std::chrono::minutes kRetryAfter { 15 };

    explicit DailyUsageState(core::Environment& environment);
    ~DailyUsageState();
    DailyUsageState(const DailyUsageState&) = delete;
    DailyUsageState& operator=(const DailyUsageState&) = delete;

    static DailyUsageState& shared();

    // When records may go out and the day record is due: notes the attempt,
    // builds the record and hands it to a delivery. True when that delivery
    // will follow.
    bool checkDailyUsageState();
    bool isDailyStateDue() const;

    // The day record, built wholly here.
    nlohmann::json dailyUsageRecord();
    // The same with the files and git on the worker; the completion runs on the main loop.
    void buildDailyUsageRecord(std::function<void(nlohmann::json)> completion);

    // How many day records were built in this process.
    std::int64_t recordsBuilt() const { return m_recordsBuilt; }
    bool isBuilding() const { return m_building; }

private:
    core::Environment& m_environment;
    bool m_building = false;
    std::int64_t m_recordsBuilt = 0;
    core::DispatchQueue m_worker { kQueueLabel, 1 };
    core::WeakPtrFactory<DailyUsageState> m_weakFactory { this };
};

} // namespace online
