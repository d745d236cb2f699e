#include "mainwindow/IssueFixRequest.h"

#include "core/IsoDate.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace mainwindow {

std::string shortTimeOfDay(const std::string& iso8601)
{
    auto time = core::parseISO8601(iso8601);
    if (!time)
        return {};
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format)
        return {};
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
    icu::UnicodeString written;
    format->format(static_cast<UDate>(milliseconds), written);
    std::string text;
    written.toUTF8String(text);
    return text;
}

std::string issueFixRequest(const std::string& appName, const std::string& text, int count, const std::string& first)
{
    auto time = shortTimeOfDay(first);
    std::string note = count >= 2 ? " (×" + std::to_string(count) + " since " + time + ")" : " (at " + time + ")";
    return appName + " isn't working: “" + text + "”" + note + ". Find out why and fix it, then check for real that it works.";
}

} // namespace mainwindow
