#pragma once

#include "platform/HostStatistics.h"

#include <filesystem>

namespace platform::gtk {

// The kernel's counters under /proc: the "cpu" line of stat, MemTotal and
// MemAvailable of meminfo; per process the user and system ticks of
// <pid>/stat, and the proportional set size of <pid>/smaps_rollup, else the
// resident size (VmRSS) of <pid>/status.
class ProcHostStatistics final : public HostStatistics {
public:
    // `ticksPerSecond`: the kernel's clock ticks (0: the system's own).
    explicit ProcHostStatistics(std::filesystem::path root = "/proc", long ticksPerSecond = 0);

    CpuTicks cpuTicks() override;
    MemoryCounts memory() override;
    std::optional<ProcessUsage> processUsage(int processId) override;

private:
    std::filesystem::path m_root;
    long m_ticksPerSecond;
};

} // namespace platform::gtk
