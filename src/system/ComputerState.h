#pragma once

#include "core/DispatchQueue.h"
#include "core/EventLoop.h"
#include "core/WeakPtr.h"
#include "platform/HostStatistics.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace core {
class Environment;
}

namespace platform {
struct RunningApplication;
}

namespace sys {

// The computer's state as pages read it: how busy its processors are, its
// memory and battery, and the programs with windows with the memory and
// processor time each uses. Processor use is the difference between two
// readings: the last processor ticks, and per process its last processor
// time, are kept for the life of the environment. Main thread only; the
// first answers wait on a timer, never on the thread.
class ComputerState {
public:
    static constexpr auto kFirstLoadWait = std::chrono::milliseconds(250);
    static constexpr auto kFirstAppsWait = std::chrono::milliseconds(500);

    explicit ComputerState(core::Environment& environment);
    ~ComputerState();
    ComputerState(const ComputerState&) = delete;
    ComputerState& operator=(const ComputerState&) = delete;
    static ComputerState& shared();

    using Reply = std::function<void(nlohmann::json)>;
    // Answers {"cpu", "memory", "battery"}, read one after the other: at
    // once, or the first time a quarter of a second later so that the load
    // covers that quarter second. Those asked meanwhile get the same answer.
    void stats(Reply reply);
    platform::CpuTicks cpuTicks();
    // Percent of all processors busy since the previous sample, one decimal.
    double cpuLoad();
    // {"used", "total"} in bytes.
    nlohmann::json memoryRecord();
    // {"level", "charging", "pluggedIn"} and, when readable, "minutesLeft",
    // "cycles" and "health"; null without a battery.
    nlohmann::json batteryRecord();

    // Answers once with the running programs' usage entries, largest memory
    // first: soon, or the first time half a second later so that the
    // processor shares cover that half second. Their processes are read on a
    // worker (a large one's memory takes milliseconds); the answer comes on
    // the main loop.
    void runningAppsWithUsage(Reply reply);
    void appUsageList(const std::vector<platform::RunningApplication>& apps, const Reply& reply);
    // {"name", "bundleId", "pid", "memory", "cpu", "active"} from the
    // process's reading; none when it couldn't be read. Stores the process's sample.
    std::optional<nlohmann::json> appUsageEntry(const platform::RunningApplication& app,
        const std::optional<platform::ProcessUsage>& reading, std::optional<int> frontProcess);

private:
    // One per process asked for, in the same order.
    using Readings = std::vector<std::optional<platform::ProcessUsage>>;
    // Reads the processes on the worker, then calls `then` on the main loop
    // unless this has gone; readings keep the order they were asked in.
    void readUsages(const std::vector<platform::RunningApplication>& apps, std::function<void(Readings)> then);

    nlohmann::json currentStats();
    // Runs `task` on the loop after `delay`, unless this goes first.
    void later(core::Duration delay, core::Task task);

    core::Environment& m_environment;
    platform::CpuTicks m_lastTicks;
    bool m_firstLoad = true;
    std::vector<Reply> m_statsWaiting;
    // Each process's last reading.
    std::map<int, platform::ProcessUsage> m_usageSamples;
    std::vector<core::TaskId> m_pending;
    // Ends its readings as this goes; their answers then find this gone.
    core::DispatchQueue m_reading { "ZelkAI.computer-state", 1 };
    core::WeakPtrFactory<ComputerState> m_weakFactory { this };
};

} // namespace sys
