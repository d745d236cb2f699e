#pragma once

#include <optional>

namespace platform {

// The computer's power as a page sees it. Without a battery: no charge, not
// charging, not on battery.
struct PowerState {
    std::optional<int> battery; // percent, 0 to 100
    bool charging = false;
    bool onBattery = false;

    bool operator==(const PowerState&) const = default;
};

// The computer's own battery in detail. Values that can't be read are none.
struct BatteryRecord {
    int level = 0; // percent; 0 when it can't be read
    bool charging = false;
    bool pluggedIn = false; // on the mains adapter
    std::optional<int> minutesLeft; // until empty, while running on it; above 0
    std::optional<int> cycles; // charge cycles
    std::optional<int> health; // full charge against the design's, in percent, at most 100

    bool operator==(const BatteryRecord&) const = default;
};

// Where the computer's power comes from: its battery and its adapter.
class PowerSources {
public:
    virtual ~PowerSources() = default;
    virtual PowerState powerState() = 0;
    // None when the computer has no battery of its own.
    virtual std::optional<BatteryRecord> batteryRecord() = 0;
};

} // namespace platform
