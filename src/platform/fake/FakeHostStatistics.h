#pragma once

#include "platform/HostStatistics.h"

#include <atomic>
#include <functional>
#include <map>

namespace platform::fake {

// Counters as the test sets them; a process not in `processes` can't be read.
// Processes are read on a worker: the test changes them only while no
// reading is under way (`usageReadings` counts the finished ones).
class FakeHostStatistics final : public HostStatistics {
public:
    CpuTicks cpuTicks() override
    {
        ++tickReadings;
        return ticks;
    }
    MemoryCounts memory() override { return memoryCounts; }
    std::optional<ProcessUsage> processUsage(int processId) override
    {
        if (whileReading)
            whileReading(processId);
        auto found = processes.find(processId);
        std::optional<ProcessUsage> usage;
        if (found != processes.end()) {
            usage = found->second;
            usage->readAt = clock;
        }
        ++usageReadings;
        return usage;
    }

    CpuTicks ticks;
    int tickReadings = 0;
    MemoryCounts memoryCounts;
    std::map<int, ProcessUsage> processes;
    std::atomic<int> usageReadings = 0;
    // What times the readings; the test moves it on.
    std::chrono::steady_clock::time_point clock {};
    // Runs as a process's usage is read, before it is looked up: a slow read.
    std::function<void(int processId)> whileReading;
};

} // namespace platform::fake
