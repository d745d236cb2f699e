#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace media {

using Instant = std::chrono::system_clock::time_point;

// A date argument of a page call: milliseconds since 1970, internet
// date-time text with a zone (whole or fractional seconds), or local
// "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm" or "yyyy-MM-dd" in this
// computer's time zone. None for a missing value and anything else.
std::optional<Instant> readBridgeDate(const nlohmann::json& value);

// "2026-10-23T09:30:00+02:00" in this computer's time zone, "Z" at a zero
// offset, whole seconds.
std::string isoDateTime(Instant time);

// Local midnight of the day the instant falls on.
Instant startOfDay(Instant time);

} // namespace media
