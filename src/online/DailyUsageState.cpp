#include "online/DailyUsageState.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/IsoDate.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/AppUsageSources.h"
#include "online/AppUsageState.h"
#include "online/OrvaneUsage.h"
#include "online/RemoteConfig.h"
#include "online/UsageDayCounters.h"
#include "online/UsageIdentity.h"
#include "online/UsageKeys.h"
#include "registry/CommandLookup.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace online {

namespace {

using nlohmann::json;

// What the worker reads: each app's files and versions, and whether Claude Code is installed.
struct WorkerFacts {
    std::map<std::string, AppFileFacts> apps;
    bool claudeFound = false;
};

struct WorkerRequest {
    std::vector<AppFilesRequest> apps;
    std::vector<std::string> apiNames;
    std::chrono::system_clock::time_point now;
    std::filesystem::path home;
};

WorkerRequest workerRequest(core::Environment& environment)
{
    WorkerRequest request { {}, pageAPINames(), environment.loop().wallNow(), environment.paths().home };
    for (auto* app : host::AppControllers::shared().allAppControllers())
        request.apps.push_back(appFilesRequest(*app));
    return request;
}

WorkerFacts readWorkerFacts(const WorkerRequest& request, bool claudeFound)
{
    WorkerFacts facts;
    for (const auto& app : request.apps)
        facts.apps.emplace(app.appId, readAppFileFacts(app, request.apiNames, request.now));
    facts.claudeFound = claudeFound;
    return facts;
}

// The record from what was read; an app made since is read now.
json assembleRecord(core::Environment& environment, const WorkerFacts& facts)
{
    UsageDayCounters::shared().rollUsageDay();
    auto apps = host::AppControllers::shared().allAppControllers();
    std::int64_t appsOn = 0;
    auto origins = json::object();
    auto states = json::array();
    for (auto* app : apps) {
        auto found = facts.apps.find(app->appId());
        auto state = found != facts.apps.end() ? appUsageState(*app, found->second) : appUsageState(*app);
        if (state["on"].get<bool>())
            ++appsOn;
        auto origin = state["origin"].get<std::string>();
        origins[origin] = origins.value(origin, 0) + 1;
        states.push_back(std::move(state));
    }
    json installation = {
        { UsageKeys::kBuildEngine, usageEngine(facts.claudeFound) },
        { "claude_code", facts.claudeFound ? "installed" : "absent" },
        { "apps", static_cast<std::int64_t>(apps.size()) },
        { "apps_on", appsOn },
        { "mac_permissions", macPermissionStates() },
        { UsageKeys::kAppearance, AppUsageSources::shared().prefersDarkAppearance() ? "dark" : "light" },
        { "origins", std::move(origins) },
    };
    auto& identity = UsageIdentity::shared();
    return {
        { "day", usageDayString() },
        { "device_id", identity.usageDeviceID() },
        { "install_id", identity.installID() },
        { UsageKeys::kAppVersion, runningAppVersion() },
        { "build_channel", "release" },
        { "is_test", environment.defaults().boolean(core::UserDefaults::kTrialRunKey) },
        { "states", std::move(installation) },
        { "apps", std::move(states) },
    };
}

} // namespace

DailyUsageState::DailyUsageState(core::Environment& environment)
    : m_environment(environment)
{
}

DailyUsageState::~DailyUsageState() = default;

DailyUsageState& DailyUsageState::shared()
{
    return core::env().shared<DailyUsageState>();
}

bool DailyUsageState::isDailyStateDue() const
{
    auto& defaults = m_environment.defaults();
    auto now = m_environment.loop().wallNow();
    auto lastDay = defaults.string(OrvaneUsage::kLastDayKey);
    // A missing or unreadable time is the distant past.
    auto lastAt = core::parseInternetDateTime(defaults.string(kLastDayAtKey).value_or("")).value_or(std::chrono::system_clock::time_point {});
    if (lastDay == usageDayString(now))
        return now - lastAt > kRepeatAfter;
    // The last attempt was not accepted (or has no answer yet): not again so soon.
    return lastDay == usageDayString(lastAt) || now - lastAt >= kRetryAfter;
}

bool DailyUsageState::checkDailyUsageState()
{
    if (m_building || !OrvaneUsage::shared().mayDeliver() || !isDailyStateDue())
        return false;
    m_environment.defaults().set(kLastDayAtKey, core::formatISO8601(m_environment.loop().wallNow()));
    buildDailyUsageRecord([](json record) { OrvaneUsage::shared().flushUsageQueue(std::move(record)); });
    return true;
}

json DailyUsageState::dailyUsageRecord()
{
    auto facts = readWorkerFacts(workerRequest(m_environment), registry::findCommandPath("claude").has_value());
    ++m_recordsBuilt;
    return assembleRecord(m_environment, facts);
}

void DailyUsageState::buildDailyUsageRecord(std::function<void(json)> completion)
{
    m_building = true;
    m_worker.async(
        m_environment.loop(),
        [request = workerRequest(m_environment)] {
            bool claude = registry::lookUpCommand("claude", request.home, registry::kWorkerShellTimeLimit).has_value();
            return readWorkerFacts(request, claude);
        },
        [weak = m_weakFactory.makeWeakPtr(), completion = std::move(completion)](WorkerFacts facts) {
            auto* self = weak.get();
            if (!self)
                return;
            self->m_building = false;
            ++self->m_recordsBuilt;
            completion(assembleRecord(self->m_environment, facts));
        });
}

} // namespace online
