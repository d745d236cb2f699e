#pragma once

#include "platform/PowerSources.h"

#include <filesystem>

namespace platform::gtk {

// The kernel's power supplies, one folder each under /sys/class/power_supply.
// The first battery (by folder name) that powers the computer itself, not a
// device such as a mouse, gives the charge and whether it charges; the
// computer runs on battery while no mains supply is online. Its record adds
// the minutes left while it discharges, its charge cycles and its health.
class SysfsPowerSources final : public PowerSources {
public:
    explicit SysfsPowerSources(std::filesystem::path root = "/sys/class/power_supply");

    PowerState powerState() override;
    std::optional<BatteryRecord> batteryRecord() override;

private:
    std::filesystem::path m_root;
};

} // namespace platform::gtk
