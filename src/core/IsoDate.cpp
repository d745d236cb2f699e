#include "core/IsoDate.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace core {

namespace {

// The form whose digits appendISO8601 writes over.
constexpr std::string_view kDigitsInPlace = "0000-00-00T00:00:00Z";

void writeDigits(char* out, int value, int count)
{
    for (int index = count - 1; index >= 0; --index) {
        out[index] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

} // namespace

std::string formatISO8601(std::chrono::system_clock::time_point time)
{
    std::string text;
    appendISO8601(text, time);
    return text;
}

void appendISO8601(std::string& out, std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    auto seconds = floor<std::chrono::seconds>(time);
    // Four-digit years by the calendar, written in place: a store list adds two dates a row.
    auto day = floor<days>(seconds);
    year_month_day date(day);
    int yearNumber = static_cast<int>(date.year());
    if (yearNumber >= 1000 && yearNumber <= 9999) {
        hh_mm_ss clock(seconds - day);
        auto start = out.size();
        out += kDigitsInPlace;
        char* text = out.data() + start;
        writeDigits(text, yearNumber, 4);
        writeDigits(text + 5, static_cast<int>(static_cast<unsigned>(date.month())), 2);
        writeDigits(text + 8, static_cast<int>(static_cast<unsigned>(date.day())), 2);
        writeDigits(text + 11, static_cast<int>(clock.hours().count()), 2);
        writeDigits(text + 14, static_cast<int>(clock.minutes().count()), 2);
        writeDigits(text + 17, static_cast<int>(clock.seconds().count()), 2);
        return;
    }
    std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc {};
    gmtime_r(&t, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    out += buffer;
}

std::string formatLocalISO8601(std::chrono::system_clock::time_point time)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    long offset = local.tm_gmtoff;
    if (offset == 0)
        return std::string(stamp) + "Z";
    char zone[40];
    long magnitude = offset < 0 ? -offset : offset;
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
    return std::string(stamp) + zone;
}

namespace {

std::optional<std::chrono::system_clock::time_point> parse(const std::string& text, bool fractions)
{
    int year, month, day, hour, minute, second, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &consumed) != 6
        || consumed != 19)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    size_t pos = 19;
    if (pos < text.size() && text[pos] == '.') {
        if (!fractions)
            return std::nullopt;
        ++pos;
        size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            ++pos;
            ++digits;
        }
        if (digits == 0)
            return std::nullopt;
    }
    int offsetSeconds = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z') && pos + 1 == text.size()) {
        offsetSeconds = 0;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-') && text.size() == pos + 6 && text[pos + 3] == ':') {
        int hours = 0, minutes = 0;
        if (std::sscanf(text.c_str() + pos + 1, "%2d:%2d", &hours, &minutes) != 2)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (text[pos] == '+' ? 1 : -1);
    } else {
        return std::nullopt;
    }
    std::chrono::year_month_day date { std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)), std::chrono::day(static_cast<unsigned>(day)) };
    if (!date.ok())
        return std::nullopt;
    auto time = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second)
        - std::chrono::seconds(offsetSeconds);
    return std::chrono::system_clock::time_point(time);
}

// "dddd-dd-ddTdd:dd:dd": every field is digits only (sscanf also takes signs and blanks).
bool digitsWhereDue(const std::string& text)
{
    if (text.size() < 19)
        return false;
    for (size_t i = 0; i < 19; ++i) {
        bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (!separator && (text[i] < '0' || text[i] > '9'))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::chrono::system_clock::time_point> parseISO8601(const std::string& text)
{
    return parse(text, true);
}

std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(const std::string& text)
{
    if (!digitsWhereDue(text) || (text[10] != 'T' && text[10] != 't'))
        return std::nullopt;
    auto zone = text.substr(19);
    bool offsetDigits = zone.size() == 6 && std::isdigit(static_cast<unsigned char>(zone[1])) && std::isdigit(static_cast<unsigned char>(zone[2]))
        && std::isdigit(static_cast<unsigned char>(zone[4])) && std::isdigit(static_cast<unsigned char>(zone[5]));
    if (zone != "Z" && zone != "z" && !offsetDigits)
        return std::nullopt;
    return parse(text, false);
}

std::string formatMillisecondDate(std::chrono::system_clock::time_point time)
{
    auto millis = std::chrono::floor<std::chrono::milliseconds>(time);
    auto seconds = std::chrono::floor<std::chrono::seconds>(millis);
    std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm utc {};
    gmtime_r(&t, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>((millis - seconds).count()));
    return std::string(buffer) + fraction;
}

std::optional<std::chrono::system_clock::time_point> parseMillisecondDate(const std::string& text)
{
    // yyyy-MM-ddTHH:mm:ss.SSS, every field its digits.
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.ddd";
    if (text.size() != kShape.size())
        return std::nullopt;
    for (size_t i = 0; i < kShape.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i])
            return std::nullopt;
    }
    auto number = [&text](size_t from, size_t count) {
        int value = 0;
        for (size_t i = from; i < from + count; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    int month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (month < 1 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::chrono::year_month_day date { std::chrono::year(number(0, 4)), std::chrono::month(static_cast<unsigned>(month)),
        std::chrono::day(static_cast<unsigned>(day)) };
    if (!date.ok())
        return std::nullopt;
    auto time = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second)
        + std::chrono::milliseconds(number(20, 3));
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(time);
}

} // namespace core
