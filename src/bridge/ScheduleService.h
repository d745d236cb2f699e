#pragma once

#include "bridge/BridgeCall.h"

#include <string>

namespace bridge {

// What carries out a page's every, at, cancel and schedules once the
// foundations have checked the schedule's name.
class ScheduleService {
public:
    virtual ~ScheduleService() = default;

    // Answers the call, at once or later; `name` is present, and not empty
    // unless the action is schedules.
    virtual void handleScheduleCall(const CallPointer& call, const std::string& name) = 0;
};

} // namespace bridge
