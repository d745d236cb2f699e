#pragma once

#include "host/BridgeReply.h"
#include "platform/CalendarStore.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <string>

namespace media {

// The page's calendar: "calendars", "events" between two dates (today when
// none are given) and "add". Answers through the reply once the store did.
// `now` places today.
void handleCalendarCall(platform::CalendarStore& store, const std::string& op, const nlohmann::json& message,
    host::BridgeReply reply, std::chrono::system_clock::time_point now);

// A participant of an event as the page sees it.
nlohmann::json attendeeJSON(const platform::CalendarParticipant& participant);
nlohmann::json eventJSON(const platform::CalendarEvent& event);

} // namespace media
