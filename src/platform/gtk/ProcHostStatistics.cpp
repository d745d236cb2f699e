#include "platform/gtk/ProcHostStatistics.h"

#include "core/Process.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform::gtk {

namespace {

std::optional<std::uint64_t> unsignedNumber(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The value in kB of the first line "<key>: <number> kB", in bytes; none when there is no such line.
std::optional<std::uint64_t> kilobyteField(const std::filesystem::path& file, std::string_view key)
{
    std::ifstream stream(file);
    std::string line;
    while (std::getline(stream, line)) {
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':')
            continue;
        std::istringstream fields(line.substr(key.size() + 1));
        std::string number;
        fields >> number;
        auto value = unsignedNumber(number);
        if (!value)
            return std::nullopt;
        return *value * 1024;
    }
    return std::nullopt;
}

} // namespace

ProcHostStatistics::ProcHostStatistics(std::filesystem::path root, long ticksPerSecond)
    : m_root(std::move(root))
    , m_ticksPerSecond(ticksPerSecond > 0 ? ticksPerSecond : sysconf(_SC_CLK_TCK))
{
    if (m_ticksPerSecond <= 0)
        m_ticksPerSecond = 100;
}

CpuTicks ProcHostStatistics::cpuTicks()
{
    std::ifstream stream(m_root / "stat");
    std::string line;
    if (!std::getline(stream, line))
        return {};
    std::istringstream fields(line);
    std::string label;
    fields >> label;
    if (label != "cpu")
        return {};
    // user nice system idle …
    std::uint64_t counts[4];
    for (auto& count : counts) {
        std::string text;
        fields >> text;
        auto value = unsignedNumber(text);
        if (!value)
            return {};
        count = *value;
    }
    std::uint64_t busy = counts[0] + counts[1] + counts[2];
    return { busy, busy + counts[3] };
}

MemoryCounts ProcHostStatistics::memory()
{
    auto total = kilobyteField(m_root / "meminfo", "MemTotal");
    auto available = kilobyteField(m_root / "meminfo", "MemAvailable");
    if (!total)
        return {};
    std::uint64_t free = available.value_or(*total);
    return { free < *total ? *total - free : 0, *total };
}

std::optional<ProcessUsage> ProcHostStatistics::processUsage(int processId)
{
    if (processId <= 0)
        return std::nullopt;
    auto folder = m_root / std::to_string(processId);
    // The memory first: a large process's map takes milliseconds to sum up,
    // and the processor time is timed as it is read.
    auto memory = kilobyteField(folder / "smaps_rollup", "Pss");
    if (!memory)
        memory = kilobyteField(folder / "status", "VmRSS");
    // From the state (field 3) on: utime is field 14, stime field 15.
    auto after = core::procStatFields(folder / "stat");
    auto readAt = std::chrono::steady_clock::now();
    if (after.size() < 13)
        return std::nullopt;
    auto user = unsignedNumber(after[11]);
    auto system = unsignedNumber(after[12]);
    if (!user || !system)
        return std::nullopt;
    ProcessUsage usage;
    auto ticks = *user + *system;
    auto ticksPerSecond = static_cast<std::uint64_t>(m_ticksPerSecond);
    usage.cpuTime = std::chrono::nanoseconds(static_cast<std::int64_t>(
        ticks / ticksPerSecond * 1'000'000'000 + ticks % ticksPerSecond * 1'000'000'000 / ticksPerSecond));
    usage.memory = memory.value_or(0);
    usage.readAt = readAt;
    return usage;
}

} // namespace platform::gtk
