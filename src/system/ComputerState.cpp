#include "system/ComputerState.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "platform/Application.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"
#include "platform/PowerSources.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace sys {

namespace {

// A counter's growth since the earlier reading; 0 when it went back (a reset).
std::uint64_t growth(std::uint64_t earlier, std::uint64_t later)
{
    return later > earlier ? later - earlier : 0;
}

// Tenths of a percent, rounded with halves away from zero, as a percent.
double percentWithOneDecimal(double part, double whole)
{
    return std::round(part / whole * 1000) / 10;
}

} // namespace

ComputerState::ComputerState(core::Environment& environment)
    : m_environment(environment)
{
}

ComputerState::~ComputerState()
{
    for (auto id : m_pending)
        m_environment.loop().cancel(id);
}

ComputerState& ComputerState::shared()
{
    return core::env().shared<ComputerState>();
}

void ComputerState::later(core::Duration delay, core::Task task)
{
    auto id = std::make_shared<core::TaskId>(0);
    *id = m_environment.loop().postDelayed(delay, [this, id, task = std::move(task)] {
        std::erase(m_pending, *id);
        task();
    });
    m_pending.push_back(*id);
}

void ComputerState::stats(Reply reply)
{
    if (!m_firstLoad && m_statsWaiting.empty()) {
        reply(currentStats());
        return;
    }
    m_statsWaiting.push_back(std::move(reply));
    if (!m_firstLoad)
        return;
    m_firstLoad = false;
    m_lastTicks = cpuTicks();
    later(kFirstLoadWait, [this] {
        auto answer = currentStats();
        auto waiting = std::exchange(m_statsWaiting, {});
        for (auto& each : waiting)
            each(answer);
    });
}

nlohmann::json ComputerState::currentStats()
{
    nlohmann::json answer = nlohmann::json::object();
    answer["cpu"] = cpuLoad();
    answer["memory"] = memoryRecord();
    answer["battery"] = batteryRecord();
    return answer;
}

platform::CpuTicks ComputerState::cpuTicks()
{
    return m_environment.platform().hostStatistics().cpuTicks();
}

double ComputerState::cpuLoad()
{
    auto previous = m_lastTicks;
    auto current = cpuTicks();
    m_lastTicks = current;
    auto total = growth(previous.total, current.total);
    if (total == 0)
        return 0;
    auto busy = std::min(growth(previous.busy, current.busy), total);
    return percentWithOneDecimal(static_cast<double>(busy), static_cast<double>(total));
}

nlohmann::json ComputerState::memoryRecord()
{
    auto memory = m_environment.platform().hostStatistics().memory();
    return { { "used", memory.used }, { "total", memory.total } };
}

nlohmann::json ComputerState::batteryRecord()
{
    auto battery = m_environment.platform().powerSources().batteryRecord();
    if (!battery)
        return nullptr;
    nlohmann::json record { { "level", battery->level }, { "charging", battery->charging }, { "pluggedIn", battery->pluggedIn } };
    if (battery->minutesLeft && *battery->minutesLeft > 0)
        record["minutesLeft"] = *battery->minutesLeft;
    if (battery->cycles)
        record["cycles"] = *battery->cycles;
    if (battery->health)
        record["health"] = std::min(*battery->health, 100);
    return record;
}

void ComputerState::runningAppsWithUsage(Reply reply)
{
    auto apps = m_environment.platform().desktopApps().runningApplications();
    if (!m_usageSamples.empty()) {
        appUsageList(apps, reply);
        return;
    }
    readUsages(apps, [this, apps](Readings readings) {
        for (size_t index = 0; index < apps.size(); ++index)
            if (const auto& reading = readings[index])
                m_usageSamples[apps[index].processId] = *reading;
    });
    // The worker reads one after the other: the list's readings come after these.
    later(kFirstAppsWait, [this, apps, reply = std::move(reply)] { appUsageList(apps, reply); });
}

void ComputerState::appUsageList(const std::vector<platform::RunningApplication>& apps, const Reply& reply)
{
    std::optional<int> front;
    if (auto frontmost = m_environment.platform().application().frontmostApplication())
        front = frontmost->processId;
    readUsages(apps, [this, apps, front, reply](Readings readings) {
        std::vector<nlohmann::json> entries;
        for (size_t index = 0; index < apps.size(); ++index)
            if (auto entry = appUsageEntry(apps[index], readings[index], front))
                entries.push_back(std::move(*entry));
        std::stable_sort(entries.begin(), entries.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
            return a.value("memory", std::uint64_t { 0 }) > b.value("memory", std::uint64_t { 0 });
        });
        reply(nlohmann::json(std::move(entries)));
    });
}

void ComputerState::readUsages(const std::vector<platform::RunningApplication>& apps, std::function<void(Readings)> then)
{
    std::vector<int> processIds;
    processIds.reserve(apps.size());
    for (const auto& app : apps)
        processIds.push_back(app.processId);
    auto weak = m_weakFactory.makeWeakPtr();
    m_reading.async(
        m_environment.loop(),
        [&statistics = m_environment.platform().hostStatistics(), processIds = std::move(processIds)] {
            Readings readings;
            readings.reserve(processIds.size());
            // Each timed at its own reading: the readings before it can take
            // a while on a busy machine.
            for (int processId : processIds)
                readings.push_back(statistics.processUsage(processId));
            return readings;
        },
        [weak, then = std::move(then)](Readings readings) {
            if (weak)
                then(std::move(readings));
        });
}

std::optional<nlohmann::json> ComputerState::appUsageEntry(const platform::RunningApplication& app,
    const std::optional<platform::ProcessUsage>& reading, std::optional<int> frontProcess)
{
    if (!reading)
        return std::nullopt;
    const auto& usage = *reading;
    double cpu = 0;
    if (auto sample = m_usageSamples.find(app.processId); sample != m_usageSamples.end()) {
        auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(usage.readAt - sample->second.readAt);
        if (elapsed.count() > 0) {
            auto used = growth(static_cast<std::uint64_t>(std::max<std::int64_t>(sample->second.cpuTime.count(), 0)),
                static_cast<std::uint64_t>(std::max<std::int64_t>(usage.cpuTime.count(), 0)));
            cpu = percentWithOneDecimal(static_cast<double>(used), static_cast<double>(elapsed.count()));
        }
    }
    m_usageSamples[app.processId] = usage;

    std::string name = app.localizedName.value_or("");
    std::string bundleId = app.bundleIdentifier.value_or("");
    if (app.isThisProgram) {
        if (name.empty())
            name = core::Identity::shared().appDisplayName();
        if (bundleId.empty())
            bundleId = core::Identity::shared().bundleIdentifier();
    }
    return nlohmann::json {
        { "name", name },
        { "bundleId", bundleId },
        { "pid", app.processId },
        { "memory", usage.memory },
        { "cpu", cpu },
        { "active", frontProcess == app.processId },
    };
}

} // namespace sys
