#include "core/IsoDate.h"
#include "support/ScopedZone.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace std::chrono;

TEST(IsoDate, FormatsUTCWholeSeconds)
{
    auto time = sys_days(year(2026) / 12 / 12) + hours(9) + minutes(5) + seconds(7) + milliseconds(999);
    EXPECT_EQ(core::formatISO8601(system_clock::time_point(time)), "2026-12-12T09:05:07Z");
    EXPECT_EQ(core::formatISO8601(system_clock::time_point(sys_days(year(1970) / 1 / 1))), "1970-01-01T00:00:00Z");
}

TEST(IsoDate, FormsTheSameTextAsTheCLibraryAcrossTheCalendar)
{
    auto cLibrary = [](system_clock::time_point time) {
        std::time_t t = system_clock::to_time_t(floor<seconds>(time));
        std::tm utc {};
        gmtime_r(&t, &utc);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
        return std::string(buffer);
    };
    // Before 1970 (seconds round down), leap days, the ends of years and of
    // the four-digit years, and a year the C library writes with fewer digits.
    for (auto day : { sys_days(year(1969) / 12 / 31), sys_days(year(1684) / 3 / 1), sys_days(year(2000) / 2 / 29),
             sys_days(year(2100) / 2 / 28), sys_days(year(2024) / 12 / 31), sys_days(year(1000) / 1 / 1), sys_days(year(9999) / 12 / 31),
             sys_days(year(999) / 6 / 15), sys_days(year(10000) / 1 / 1) }) {
        for (milliseconds offset : { milliseconds(0), milliseconds(-1), milliseconds(hours(23) + minutes(59) + seconds(59)) + milliseconds(999),
                 milliseconds(hours(12) + minutes(7) + seconds(3)) }) {
            auto time = system_clock::time_point(day) + offset;
            EXPECT_EQ(core::formatISO8601(time), cLibrary(time)) << cLibrary(time);
            std::string appended = "at ";
            core::appendISO8601(appended, time);
            EXPECT_EQ(appended, "at " + cLibrary(time));
        }
    }
}

TEST(IsoDate, LocalFormCarriesTheZonesOffsetOrZ)
{
    auto time = system_clock::time_point(sys_days(year(2026) / 12 / 12) + hours(9) + minutes(5) + seconds(7) + milliseconds(600));
    struct Case {
        const char* zone;
        const char* expected;
    } cases[] = {
        { "UTC0", "2026-12-12T09:05:07Z" },
        { "CET-1", "2026-12-12T10:05:07+01:00" },
        { "EST5", "2026-12-12T04:05:07-05:00" },
        { "IST-5:30", "2026-12-12T14:35:07+05:30" },
        { "NST3:30", "2026-12-12T05:35:07-03:30" },
    };
    for (const auto& c : cases) {
        test::ScopedZone zone(c.zone);
        EXPECT_EQ(core::formatLocalISO8601(time), c.expected) << c.zone;
    }
}

TEST(IsoDate, ParsesItsOwnFormAndOffsets)
{
    auto base = system_clock::time_point(sys_days(year(2026) / 12 / 12) + hours(9));
    struct Case {
        const char* text;
        std::optional<system_clock::time_point> expected;
    } cases[] = {
        { "2026-12-12T09:00:00Z", base },
        { "2026-12-12T09:00:00.250Z", base },
        { "2026-12-12T10:30:00+01:30", base },
        { "2026-12-12T04:00:00-05:00", base },
        { "2026-12-12T09:00:00", std::nullopt },
        { "2026-02-30T09:00:00Z", std::nullopt },
        { "2026-12-12 09:00:00Z", std::nullopt },
        { "2026-12-12T09:00:00Zjunk", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::parseISO8601(c.text), c.expected) << c.text;
}

TEST(IsoDate, MillisecondFormRoundTripsAndIsStrict)
{
    auto time = system_clock::time_point(sys_days(year(2024) / 3 / 5) + hours(14) + minutes(7) + seconds(9) + milliseconds(250));
    EXPECT_EQ(core::formatMillisecondDate(time), "2024-03-05T14:07:09.250");
    // Below a millisecond is cut, never rounded up into the next one.
    EXPECT_EQ(core::formatMillisecondDate(time + microseconds(999)), "2024-03-05T14:07:09.250");
    EXPECT_EQ(core::parseMillisecondDate("2024-03-05T14:07:09.250"), time);
    for (const char* text : { "2024-03-05T14:07:09", "2024-03-05T14:07:09.25", "2024-03-05T14:07:09.250Z", "2024-02-30T14:07:09.250",
             "2024-03-05 14:07:09.250", "2024-13-05T14:07:09.250", "yesterday", "" })
        EXPECT_FALSE(core::parseMillisecondDate(text).has_value()) << text;
}

TEST(IsoDate, InternetFormIsStrict)
{
    auto base = system_clock::time_point(sys_days(year(2025) / 3 / 1) + hours(9) + minutes(30));
    struct Case {
        const char* text;
        std::optional<system_clock::time_point> expected;
    } cases[] = {
        { "2025-03-01T09:30:00Z", base },
        { "2025-03-01T11:30:00+02:00", base },
        { "2025-03-01T09:30:00.000Z", std::nullopt },
        { "2025-03-01", std::nullopt },
        { "2025-03-01T09:30:00", std::nullopt },
        { "2025-03- 1T09:30:00Z", std::nullopt },
        { "2025-03-01T09:30:00+2:000", std::nullopt },
        { "2025-03-01T09:30:00+02:0x", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::parseInternetDateTime(c.text), c.expected) << c.text;
}
