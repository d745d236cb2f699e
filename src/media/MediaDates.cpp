#include "media/MediaDates.h"

#include "core/IsoDate.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace media {

namespace {

bool digitsAt(const std::string& text, std::initializer_list<std::size_t> positions)
{
    for (auto position : positions)
        if (position >= text.size() || text[position] < '0' || text[position] > '9')
            return false;
    return true;
}

// Local wall time of this computer's zone; none for a day or time that does
// not exist. A time the clocks skip reads as the moment they change, and a
// time they pass twice as its later pass.
std::optional<Instant> localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::chrono::year_month_day date { std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
        std::chrono::day(static_cast<unsigned>(day)) };
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    GTimeZone* zone = g_time_zone_new_local();
    GDateTime* local = g_date_time_new(zone, year, month, day, hour, minute, second);
    g_time_zone_unref(zone);
    if (!local)
        return std::nullopt;
    auto seconds = g_date_time_to_unix(local);
    g_date_time_unref(local);
    return Instant(std::chrono::seconds(seconds));
}

// "yyyy-MM-dd", "yyyy-MM-ddTHH:mm" or "yyyy-MM-ddTHH:mm:ss", the whole text.
std::optional<Instant> readLocalDate(const std::string& text)
{
    if (text.size() != 10 && text.size() != 16 && text.size() != 19)
        return std::nullopt;
    if (!digitsAt(text, { 0, 1, 2, 3, 5, 6, 8, 9 }) || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    if (text.size() >= 16) {
        if (text[10] != 'T' || !digitsAt(text, { 11, 12, 14, 15 }) || text[13] != ':')
            return std::nullopt;
        hour = std::stoi(text.substr(11, 2));
        minute = std::stoi(text.substr(14, 2));
    }
    if (text.size() == 19) {
        if (text[16] != ':' || !digitsAt(text, { 17, 18 }))
            return std::nullopt;
        second = std::stoi(text.substr(17, 2));
    }
    return localTime(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2)), hour, minute, second);
}

// The internet form with a fraction of a second: "…:ss.fff" and a zone.
std::optional<Instant> readFractionalDate(const std::string& text)
{
    if (text.size() < 21 || text[19] != '.')
        return std::nullopt;
    std::size_t end = 20;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end == 20)
        return std::nullopt;
    auto whole = core::parseInternetDateTime(text.substr(0, 19) + text.substr(end));
    if (!whole)
        return std::nullopt;
    auto fraction = std::stod("0." + text.substr(20, end - 20));
    return *whole + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(fraction));
}

} // namespace

std::optional<Instant> readBridgeDate(const nlohmann::json& value)
{
    if (value.is_number()) {
        double milliseconds = value.get<double>();
        if (!std::isfinite(milliseconds))
            return std::nullopt;
        return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double, std::milli>(milliseconds)));
    }
    if (!value.is_string())
        return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    if (auto instant = core::parseInternetDateTime(text))
        return instant;
    if (auto instant = readFractionalDate(text))
        return instant;
    return readLocalDate(text);
}

std::string isoDateTime(Instant time)
{
    return core::formatLocalISO8601(time);
}

Instant startOfDay(Instant time)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm local {};
    localtime_r(&seconds, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

} // namespace media
