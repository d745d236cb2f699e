#pragma once

#include "platform/HostStatistics.h"

#include <functional>
#include <map>

namespace platform::fake {

// Counters as the test sets them; a process not in `processes` can't be read.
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
        if (found == processes.end())
            return std::nullopt;
        return found->second;
    }

    CpuTicks ticks;
    int tickReadings = 0;
    MemoryCounts memoryCounts;
    std::map<int, ProcessUsage> processes;
    // Runs as a process's usage is read, before it is looked up: a slow read.
    std::function<void(int processId)> whileReading;
};

} // namespace platform::fake
