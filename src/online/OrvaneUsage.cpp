#include "online/OrvaneUsage.h"

#include "core/Environment.h"
#include "core/HttpClient.h"
#include "core/Identity.h"
#include "core/IsoDate.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "core/Uuid.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/Backend.h"
#include "online/DailyUsageState.h"
#include "online/RemoteConfig.h"
#include "online/RemoteFlags.h"
#include "online/UsageDayCounters.h"
#include "online/UsageIdentity.h"
#include "online/UsageKeys.h"
#include "online/UsageText.h"
#include "registry/AppList.h"

#include <nlohmann/json.hpp>

namespace online {

namespace {

using nlohmann::json;

constexpr size_t kErrorKeyLength = 300;

std::filesystem::path queueFile(core::Environment& environment)
{
    return environment.paths().dataHome / core::Identity(environment).dataFolderName() / OrvaneUsage::kQueueFileName;
}

std::string encoded(const json& body)
{
    return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

OrvaneUsage::OrvaneUsage(core::Environment& environment)
    : m_environment(environment)
    , m_queue(queueFile(environment))
    , m_flushTimer(environment.loop())
    , m_firstFlush(environment.loop())
{
}

OrvaneUsage::~OrvaneUsage() = default;

OrvaneUsage& OrvaneUsage::shared()
{
    return core::env().shared<OrvaneUsage>();
}

void trackUsageEvent(const Usage::Event& event)
{
    OrvaneUsage::shared().trackUsageEvent(event);
}

bool OrvaneUsage::usageSharingAllowed() const
{
    auto stored = m_environment.defaults().value(kSharingKey);
    return stored.is_boolean() ? stored.get<bool>() : true;
}

bool OrvaneUsage::remoteSwitchAllows() const
{
    return RemoteFlags::shared().booleanFlag("usage") != false;
}

std::optional<std::string> OrvaneUsage::ingestURL() const
{
    auto host = backendHost();
    if (!host)
        return std::nullopt;
    return backendURL(*host, kIngestPath);
}

void OrvaneUsage::setUsageSharing(bool on)
{
    if (usageSharingAllowed() == on)
        return;
    m_environment.defaults().set(kSharingKey, on);
    if (on) {
        startUsage();
        return;
    }
    auto now = m_environment.loop().wallNow();
    m_queue.clearUsageQueue();
    m_queue.saveUsageQueue(now);
    auto id = core::makeUUID();
    if (!id.has_value())
        return;
    json record = {
        { "event_id", id.value() },
        { "name", UsageKeys::kSharingOffEvent },
        { "ts", core::formatISO8601(now) },
        { "build_channel", "release" },
        { "is_test", m_environment.defaults().boolean(core::UserDefaults::kTrialRunKey) },
        { "props", json::object() },
    };
    postUsageRecordDirect({ { "events", json::array({ std::move(record) }) } });
}

void OrvaneUsage::startUsage()
{
    if (!ingestURL() || !usageSharingAllowed() || m_started)
        return;
    m_started = true;
    auto& defaults = m_environment.defaults();
    m_queue.loadUsageQueue(m_environment.loop().wallNow());

    if (!defaults.string(UsageIdentity::kInstallIDKey)) {
        if (auto id = core::makeUUID(); id.has_value()) {
            defaults.set(UsageIdentity::kInstallIDKey, id.value());
            trackUsageEvent(Usage::AppInstalled { .reinstall = !registry::createdAppIds().empty() });
        }
    }
    auto running = runningAppVersion();
    if (auto last = defaults.string(kLastVersionKey); last && *last != running)
        trackUsageEvent(Usage::AppUpdated { .from = *last, .to = running });
    defaults.set(kLastVersionKey, running);

    // The day record is looked at after each timed flush, and before the
    // first one, which then waits to carry it.
    m_flushTimer.startRepeating(kFlushInterval, [this] {
        flushUsageQueue();
        DailyUsageState::shared().checkDailyUsageState();
    });
    m_firstFlush.startSingleShot(kFirstCheckDelay, [this] {
        if (!DailyUsageState::shared().checkDailyUsageState())
            flushUsageQueue();
    });
}

void OrvaneUsage::trackUsageEvent(const Usage::Event& event)
{
    if (!ingestURL() || !usageSharingAllowed() || !remoteSwitchAllows())
        return;
    auto& counters = UsageDayCounters::shared();
    if (const auto* error = std::get_if<Usage::AppError>(&event)) {
        counters.countAppError(error->app);
        auto key = usageKeyOf(error->app) + "|" + scrubUsageText(error->message, kErrorKeyLength);
        if (!counters.addOnceToday(key))
            return;
    }
    auto id = core::makeUUID();
    if (!id.has_value())
        return;
    auto now = m_environment.loop().wallNow();
    auto record = UsageIdentity::shared().usageCommonProperties();
    record["event_id"] = id.value();
    record["name"] = usageEventName(event);
    record["ts"] = core::formatISO8601(now);
    record["props"] = usageEventProperties(event);
    m_queue.appendUsageRecord(std::move(record), now);
    if (const auto* value = std::get_if<Usage::AppValue>(&event))
        counters.countAppValue(value->app, value->byPerson);
    m_queue.saveUsageQueue(now);
    if (m_queue.usageQueueCount() >= kFlushThreshold)
        flushUsageQueue();
}

bool OrvaneUsage::mayDeliver() const
{
    return ingestURL() && usageSharingAllowed() && remoteSwitchAllows();
}

void OrvaneUsage::flushUsageQueue(std::optional<json> day)
{
    if (!mayDeliver())
        return;
    auto batch = m_queue.takeUsageBatch();
    if (batch.records.empty() && !day) {
        if (batch.holdsMark)
            m_queue.finishUsageBatch(false, batch);
        return;
    }
    json body = { { "events", batch.records } };
    if (day)
        body["day"] = *day;
    postUsageBatch(encoded(body), std::move(batch), std::move(day));
}

void OrvaneUsage::postUsageBatch(std::string body, UsageQueue::Batch batch, std::optional<json> day)
{
    auto url = ingestURL();
    if (!url) {
        handleIngestReply(false, batch, day);
        return;
    }
    core::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers = { { "Content-Type", "application/json" }, { "apikey", backendPublishableKey() } };
    request.body = std::move(body);
    request.idleTimeout = kRequestTimeout;
    core::HttpClient::shared().send(std::move(request),
        [weak = m_weakFactory.makeWeakPtr(), batch = std::move(batch), day = std::move(day)](core::HttpResponse response) {
            if (auto* self = weak.get())
                self->handleIngestReply(response.status == 200, batch, day);
        });
}

void OrvaneUsage::handleIngestReply(bool ok, const UsageQueue::Batch& batch, const std::optional<json>& day)
{
    m_queue.finishUsageBatch(ok, batch);
    m_queue.saveUsageQueue(m_environment.loop().wallNow());
    if (ok && day)
        m_environment.defaults().set(kLastDayKey, usageDayString());
}

void OrvaneUsage::postUsageRecordDirect(const json& body)
{
    auto url = ingestURL();
    if (!url)
        return;
    core::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers = { { "Content-Type", "application/json" }, { "apikey", backendPublishableKey() } };
    request.body = encoded(body);
    request.idleTimeout = kRequestTimeout;
    core::HttpClient::shared().send(std::move(request), [](core::HttpResponse) { });
}

} // namespace online
