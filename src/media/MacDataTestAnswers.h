#pragma once

#include "media/MediaDates.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace media {

// What a builder's test gets in place of this computer's calendar,
// reminders, contacts, location, dictation and speech: made-up data of the
// real shape, with times on the day of `now`. What the test did not do for
// real goes to `appendTestLog`. None for a call that has no made-up answer
// (voices, and other operations of calendar and reminders).
std::optional<nlohmann::json> macDataTestAnswer(const std::string& action, const std::string& op, const nlohmann::json& message,
    const std::function<void(const std::string&)>& appendTestLog, Instant now = std::chrono::system_clock::now());

} // namespace media
