#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace core {

// "2026-12-12T12:53:43Z": UTC, whole seconds.
std::string formatISO8601(std::chrono::system_clock::time_point time);
// The same text added to the end of `out`.
void appendISO8601(std::string& out, std::chrono::system_clock::time_point time);
// "2026-10-23T09:30:00+02:00" in this computer's time zone, "Z" at a zero
// offset, whole seconds.
std::string formatLocalISO8601(std::chrono::system_clock::time_point time);
// Takes that form, with optional fractional seconds and a "Z" or ±hh:mm offset.
std::optional<std::chrono::system_clock::time_point> parseISO8601(const std::string& text);
// The strict internet form: date, "T", time in whole seconds and a "Z" or
// ±hh:mm zone, digits only in every field; fractions are refused.
std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(const std::string& text);

// "2024-03-05T14:07:09.250": UTC, milliseconds (cut, not rounded), no zone letter.
std::string formatMillisecondDate(std::chrono::system_clock::time_point time);
// Exactly that form; none for anything else.
std::optional<std::chrono::system_clock::time_point> parseMillisecondDate(const std::string& text);

} // namespace core
