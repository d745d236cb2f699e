#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace bridge {

// The date of a page's at(name, date). Read strictly, first as a date and
// time with its zone (2026-10-23T09:00:00Z, 2026-10-23T09:00:00+02:00, also
// with a fraction of a second as a page's Date turns into text:
// 2026-10-23T07:00:00.000Z), then in the local time zone as
// 2026-10-23T09:00:00, 2026-10-23T09:00 or 2026-10-23 (its midnight).
// Nothing else is a date.
std::optional<std::chrono::system_clock::time_point> parseScheduleDate(const std::string& text);

} // namespace bridge
