#include "bridge/AppSchedules.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeCall.h"
#include "bridge/ScheduleDate.h"
#include "bridge/ZelkAIFoundations.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/IsoDate.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace bridge {

namespace {

constexpr const char* kKeyPrefix = "ZelkAISchedules.";
constexpr double kSecondsPerMinute = 60;

double secondsNow()
{
    return std::chrono::duration<double>(core::env().loop().wallNow().time_since_epoch()).count();
}

bool fromBackgroundPage(const BridgeCall& call, const host::HTMLExperienceWindowController& controller)
{
    return call.sender() == controller.backgroundWebView();
}

// Ticks reach a window only while it is open or loaded: a schedule made from
// a page of an app without background.js says so in the log.
void warnWithoutBackgroundScript(const BridgeCall& call, const host::HTMLExperienceWindowController& controller,
    const std::string& name)
{
    if (fromBackgroundPage(call, controller))
        return;
    std::error_code error;
    if (std::filesystem::exists(controller.folder() / "background.js", error))
        return;
    core::logLine("Brenthaw: " + controller.appId() + " scheduled '" + name
        + "' without background.js: ticks reach only its open window");
}

void every(const CallPointer& call, host::HTMLExperienceWindowController& controller, const std::string& name)
{
    auto minutes = numberArgument(call->body(), "minutes");
    if (!minutes || *minutes < 1) {
        call->refuse("every(name, minutes): minutes ≥ 1");
        return;
    }
    auto schedules = AppSchedules::readSchedules(controller.appId());
    auto existing = schedules.find(name);
    if (existing != schedules.end()) {
        auto period = existing->find("every");
        // The same schedule registered again (each page load) keeps its due time.
        if (period != existing->end() && period->is_number() && period->get<double>() == *minutes && existing->contains("next")) {
            call->resolve(true);
            return;
        }
    }
    AppSchedules::writeSchedule(controller.appId(), name,
        nlohmann::json { { "every", *minutes }, { "next", secondsNow() + *minutes * kSecondsPerMinute } });
    warnWithoutBackgroundScript(*call, controller, name);
    call->resolve(true);
}

void at(const CallPointer& call, host::HTMLExperienceWindowController& controller, const std::string& name)
{
    auto text = stringArgument(call->body(), "date");
    auto date = text ? parseScheduleDate(*text) : std::nullopt;
    if (!date) {
        call->refuse("at(name, date): an ISO date like 2026-10-23T09:00:00");
        return;
    }
    double next = std::chrono::duration<double>(date->time_since_epoch()).count();
    AppSchedules::writeSchedule(controller.appId(), name, nlohmann::json { { "next", next } });
    warnWithoutBackgroundScript(*call, controller, name);
    call->resolve(true);
}

// A new schedule must fit the caps; one that is there already may change.
std::optional<std::string> capsRefusal(const std::string& action, const std::string& appId, const std::string& name)
{
    bool control = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (name.size() > AppSchedules::kLongestName || control)
        return action + ": a schedule's name is at most " + std::to_string(AppSchedules::kLongestName)
            + " bytes, without control characters";
    auto schedules = AppSchedules::readSchedules(appId);
    if (!schedules.contains(name) && schedules.size() >= AppSchedules::kMostSchedules)
        return action + ": an app keeps at most " + std::to_string(AppSchedules::kMostSchedules)
            + " schedules: cancel one it no longer needs first";
    return std::nullopt;
}

} // namespace

AppSchedules::AppSchedules(core::Environment& environment)
    : m_foundations(environment.shared<ZelkAIFoundations>())
    , m_services(environment.shared<host::HostServices>())
{
    m_foundations.setScheduleService(this);
    m_services.addObserver(*this);
}

AppSchedules::~AppSchedules()
{
    m_services.removeObserver(*this);
    if (m_foundations.scheduleService() == this)
        m_foundations.setScheduleService(nullptr);
}

void AppSchedules::appWillBeTrashed(const std::string& appId)
{
    core::env().defaults().remove(schedulesKey(appId));
}

void AppSchedules::handleScheduleCall(const CallPointer& call, const std::string& name)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(nullptr);
        return;
    }
    const auto& action = call->action();
    if (action == "every" || action == "at") {
        if (auto refusal = capsRefusal(action, controller->appId(), name)) {
            call->refuse(*refusal);
            return;
        }
    }
    if (action == "every") {
        every(call, *controller, name);
    } else if (action == "at") {
        at(call, *controller, name);
    } else if (action == "cancel") {
        writeSchedule(controller->appId(), name, std::nullopt);
        call->resolve(true);
    } else {
        call->resolve(schedulesForPage(readSchedules(controller->appId())));
    }
}

std::string AppSchedules::schedulesKey(const std::string& appId)
{
    return core::env().defaults().profileKey(kKeyPrefix + appId);
}

nlohmann::json AppSchedules::readSchedules(const std::string& appId)
{
    auto stored = core::env().defaults().value(schedulesKey(appId));
    if (!stored.is_object())
        return nlohmann::json::object();
    for (const auto& [name, entry] : stored.items())
        if (!entry.is_object())
            return nlohmann::json::object();
    return stored;
}

void AppSchedules::writeSchedule(const std::string& appId, const std::string& name, const std::optional<nlohmann::json>& entry)
{
    auto schedules = readSchedules(appId);
    if (entry)
        schedules[name] = *entry;
    else
        schedules.erase(name);
    core::env().defaults().set(schedulesKey(appId), schedules);
    ZelkAIFoundations::shared().startFoundations();
}

nlohmann::json AppSchedules::schedulesForPage(const nlohmann::json& schedules)
{
    auto list = nlohmann::json::array();
    for (const auto& [name, entry] : schedules.items()) {
        nlohmann::json record = { { "name", name } };
        if (entry.contains("every"))
            record["every"] = entry["every"];
        auto next = entry.find("next");
        if (next != entry.end() && next->is_number()) {
            auto seconds = std::chrono::duration<double>(next->get<double>());
            record["next"] = core::formatISO8601(
                std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(seconds)));
        }
        list.push_back(std::move(record));
    }
    return list;
}

int AppSchedules::fireDueSchedules(host::HTMLExperienceWindowController& controller, double now)
{
    auto schedules = readSchedules(controller.appId());
    std::vector<std::string> fired;
    for (auto& [name, entry] : schedules.items()) {
        auto next = entry.find("next");
        if (entry.empty() || next == entry.end() || !next->is_number() || now < next->get<double>())
            continue;
        auto period = entry.find("every");
        bool repeats = period != entry.end() && period->is_number();
        // A period under a minute is none the program writes: such an entry
        // stays as it is and never fires, so moving it on always ends.
        if (repeats && period->get<double>() < 1)
            continue;
        controller.sendAppEvent("tick", { { "name", name } });
        fired.push_back(name);
        if (repeats) {
            double step = period->get<double>() * kSecondsPerMinute;
            double due = next->get<double>();
            due += std::floor((now - due) / step) * step;
            while (due <= now)
                due += step;
            *next = due;
        }
    }
    if (fired.empty())
        return 0;
    for (const auto& name : fired)
        if (!schedules[name].contains("every") || !schedules[name]["every"].is_number())
            schedules.erase(name);
    core::env().defaults().set(schedulesKey(controller.appId()), schedules);
    return static_cast<int>(fired.size());
}

void installAppSchedules()
{
    core::env().shared<AppSchedules>();
}

} // namespace bridge
