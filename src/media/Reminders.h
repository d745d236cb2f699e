#pragma once

#include "host/BridgeReply.h"
#include "platform/CalendarStore.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace media {

// The page's reminders: "lists", "list" (open or completed), "add" and
// "complete". Answers through the reply once the store did.
void handleRemindersCall(platform::CalendarStore& store, const std::string& op, const nlohmann::json& message, host::BridgeReply reply);

nlohmann::json reminderJSON(const platform::Reminder& reminder);

} // namespace media
