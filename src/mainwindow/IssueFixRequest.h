#pragma once

#include <string>

namespace mainwindow {

// A time as a time of day (no date) in the person's locale and time zone, in
// the short style; empty when `iso8601` does not read as an ISO 8601 time.
std::string shortTimeOfDay(const std::string& iso8601);

// What the builder is asked when the person wants an app's issue fixed: the
// app's name, the error text in quotes, how often and since when, and the ask.
std::string issueFixRequest(const std::string& appName, const std::string& text, int count, const std::string& first);

} // namespace mainwindow
