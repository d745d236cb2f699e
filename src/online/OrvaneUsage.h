#pragma once

#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "online/UsageEvent.h"
#include "online/UsageQueue.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace core {
class Environment;
}

namespace online {

// The anonymous usage records: the person's consent, the start of the
// queue's delivery, the recording of each event and the delivery itself to
// the backend's ingest function. Without a backend nothing is recorded and
// nothing starts. Main thread, but for the queue, which any thread may use.
class OrvaneUsage {
public:
    static constexpr const char* kSharingKey = "UsageSharing";
    static constexpr const char* kLastVersionKey = "UsageLastVersion";
    static constexpr const char* kLastDayKey = "UsageLastDay";
    static constexpr const char* kQueueFileName = "usage-queue.json";
    static constexpr const char* kIngestPath = "functions/v1/ingest";
    static constexpr std::chrono::seconds kFlushInterval { 60 };
    static constexpr std::chrono::seconds kFirstCheckDelay { 20 };
    static constexpr std::chrono::seconds kRequestTimeout { 30 };
    static constexpr size_t kFlushThreshold = 20;

    explicit OrvaneUsage(core::Environment& environment);
    ~OrvaneUsage();
    OrvaneUsage(const OrvaneUsage&) = delete;
    OrvaneUsage& operator=(const OrvaneUsage&) = delete;

    static OrvaneUsage& shared();

    // The person's consent: a stored Boolean, else allowed.
    bool usageSharingAllowed() const;
    // Stores a changed consent. On: starts the delivery. Off: drops the
    // waiting records and sends one "usage_sharing_off" record on its own.
    void setUsageSharing(bool on);
    // Once per process, with consent and a backend: loads the queue, records
    // the first install and a version change, and starts the 60 s delivery
    // timer with a first delivery 20 s from now.
    void startUsage();
    // Records the event when consent, the remote flag "usage" and the backend
    // allow it, and starts a delivery once 20 records wait.
    void trackUsageEvent(const Usage::Event& event);
    // Posts the oldest 500 waiting records, and the day record when one is
    // given; only a reply with status 200 removes them.
    void flushUsageQueue(std::optional<nlohmann::json> day = std::nullopt);
    // Consent, a backend and the remote switch allow records to go out.
    bool mayDeliver() const;

    UsageQueue& queue() { return m_queue; }
    bool isStarted() const { return m_started; }

private:
    bool remoteSwitchAllows() const;
    std::optional<std::string> ingestURL() const;
    void postUsageBatch(std::string body, UsageQueue::Batch batch, std::optional<nlohmann::json> day);
    void handleIngestReply(bool ok, const UsageQueue::Batch& batch, const std::optional<nlohmann::json>& day);
    void postUsageRecordDirect(const nlohmann::json& body);

    core::Environment& m_environment;
    UsageQueue m_queue;
    bool m_started = false;
    core::Timer m_flushTimer;
    core::Timer m_firstFlush;
    core::WeakPtrFactory<OrvaneUsage> m_weakFactory { this };
};

// OrvaneUsage::shared().trackUsageEvent: what every sender calls.
void trackUsageEvent(const Usage::Event& event);

} // namespace online
