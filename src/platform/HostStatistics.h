#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

// Processor ticks of all processors together since boot: busy (user, nice
// and system) and total (busy and idle). Zero when they can't be read.
struct CpuTicks {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
    bool operator==(const CpuTicks&) const = default;
};

// The computer's memory in bytes: in use and installed. Zero when it can't be read.
struct MemoryCounts {
    std::uint64_t used = 0;
    std::uint64_t total = 0;
    bool operator==(const MemoryCounts&) const = default;
};

// What one process has used: its processor time (user and system) and the
// memory it holds, in bytes; and when its processor time was read.
struct ProcessUsage {
    std::chrono::nanoseconds cpuTime {};
    std::uint64_t memory = 0;
    std::chrono::steady_clock::time_point readAt {};
    // Equal in what was used, whenever it was read.
    bool operator==(const ProcessUsage& other) const { return cpuTime == other.cpuTime && memory == other.memory; }
};

// The kernel's counters of the processors, the memory and each process.
// A process's counters may be read on any thread.
class HostStatistics {
public:
    virtual ~HostStatistics() = default;
    virtual CpuTicks cpuTicks() = 0;
    virtual MemoryCounts memory() = 0;
    // None when the process is gone or its counters can't be read.
    virtual std::optional<ProcessUsage> processUsage(int processId) = 0;
};

} // namespace platform
