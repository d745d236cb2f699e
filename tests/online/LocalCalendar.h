#pragma once

#include "core/EventLoop.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace test {

// Fixes the local time zone and the locale (TZ, LANG and the Unicode
// library's defaults) for the test's life, and puts the old ones back after.
class LocalCalendar {
public:
    LocalCalendar(const std::string& zone, const std::string& locale)
        : m_zone(icu::TimeZone::createDefault())
        , m_locale(icu::Locale::getDefault())
        , m_tz(previous("TZ"))
        , m_lang(previous("LANG"))
    {
        setenv("TZ", zone.c_str(), 1);
        setenv("LANG", (locale + ".UTF-8").c_str(), 1);
        tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone.c_str()));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale.c_str()), status);
    }
    ~LocalCalendar()
    {
        restore("TZ", m_tz);
        restore("LANG", m_lang);
        tzset();
        icu::TimeZone::adoptDefault(m_zone.release());
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
    }
    LocalCalendar(const LocalCalendar&) = delete;
    LocalCalendar& operator=(const LocalCalendar&) = delete;

    // A local wall-clock moment in the fixed zone (month from 1).
    static core::WallTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
        calendar->clear();
        calendar->set(year, month - 1, day, hour, minute, second);
        auto millis = static_cast<long long>(calendar->getTime(status));
        return core::WallTime(std::chrono::milliseconds(millis));
    }

private:
    static std::optional<std::string> previous(const char* name)
    {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    std::unique_ptr<icu::TimeZone> m_zone;
    icu::Locale m_locale;
    std::optional<std::string> m_tz;
    std::optional<std::string> m_lang;
};

} // namespace test
