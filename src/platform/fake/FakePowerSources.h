#pragma once

#include "platform/PowerSources.h"

namespace platform::fake {

// A computer whose power is whatever the test sets; a desktop at first.
class FakePowerSources final : public PowerSources {
public:
    PowerState powerState() override { return state; }
    std::optional<BatteryRecord> batteryRecord() override { return battery; }

    PowerState state;
    std::optional<BatteryRecord> battery;
};

} // namespace platform::fake
