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

// Where the computer's power comes from: its battery and its adapter.
class PowerSources {
public:
    virtual ~PowerSources() = default;
    virtual PowerState powerState() = 0;
};

} // namespace platform
