#include "bridge/ScheduleDate.h"

#include <ctime>

namespace bridge {

namespace {

using Clock = std::chrono::system_clock;

// Reads exactly `count` digits at `position`.
std::optional<int> digits(const std::string& text, size_t position, size_t count)
{
    if (position + count > text.size())
        return std::nullopt;
    int value = 0;
    for (size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

struct Fields {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

bool validDate(const Fields& f)
{
    std::chrono::year_month_day date { std::chrono::year(f.year), std::chrono::month(static_cast<unsigned>(f.month)),
        std::chrono::day(static_cast<unsigned>(f.day)) };
    return date.ok();
}

bool validTime(const Fields& f)
{
    return f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

// "yyyy-MM-dd" at the start; the position after it.
std::optional<size_t> readDate(const std::string& text, Fields& f)
{
    auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    if (!year || !month || !day || text.size() < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    f.year = *year;
    f.month = *month;
    f.day = *day;
    return validDate(f) ? std::optional<size_t>(10) : std::nullopt;
}

// "THH:mm" and, when `seconds` is required or present, ":ss".
std::optional<size_t> readTime(const std::string& text, size_t position, Fields& f, bool secondsRequired)
{
    auto hour = digits(text, position + 1, 2), minute = digits(text, position + 4, 2);
    if (position >= text.size() || text[position] != 'T' || !hour || text[position + 3] != ':' || !minute)
        return std::nullopt;
    f.hour = *hour;
    f.minute = *minute;
    position += 6;
    if (position < text.size() && text[position] == ':') {
        auto second = digits(text, position + 1, 2);
        if (!second)
            return std::nullopt;
        f.second = *second;
        position += 3;
    } else if (secondsRequired) {
        return std::nullopt;
    }
    return validTime(f) ? std::optional<size_t>(position) : std::nullopt;
}

Clock::time_point utcTime(const Fields& f)
{
    std::chrono::year_month_day date { std::chrono::year(f.year), std::chrono::month(static_cast<unsigned>(f.month)),
        std::chrono::day(static_cast<unsigned>(f.day)) };
    return Clock::time_point(std::chrono::sys_days(date) + std::chrono::hours(f.hour) + std::chrono::minutes(f.minute)
        + std::chrono::seconds(f.second));
}

// yyyy-MM-ddTHH:mm:ss, an optional fraction, then Z or ±HH:MM.
std::optional<Clock::time_point> withZone(const std::string& text)
{
    Fields f;
    auto position = readDate(text, f);
    if (!position)
        return std::nullopt;
    position = readTime(text, *position, f, true);
    if (!position)
        return std::nullopt;
    size_t at = *position;
    std::chrono::nanoseconds fraction { 0 };
    if (at < text.size() && text[at] == '.') {
        size_t start = ++at;
        long long scale = 100'000'000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += std::chrono::nanoseconds((text[at] - '0') * scale);
            scale /= 10;
            ++at;
        }
        if (at == start)
            return std::nullopt;
    }
    std::chrono::seconds offset { 0 };
    if (at + 1 == text.size() && text[at] == 'Z') {
        // UTC
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
        auto hours = digits(text, at + 1, 2), minutes = digits(text, at + 4, 2);
        if (!hours || !minutes || *hours > 23 || *minutes > 59)
            return std::nullopt;
        offset = std::chrono::hours(*hours) + std::chrono::minutes(*minutes);
        if (text[at] == '-')
            offset = -offset;
    } else {
        return std::nullopt;
    }
    return utcTime(f) - offset + std::chrono::duration_cast<Clock::duration>(fraction);
}

// The three local forms, read in the local time zone.
std::optional<Clock::time_point> local(const std::string& text)
{
    Fields f;
    auto position = readDate(text, f);
    if (!position)
        return std::nullopt;
    if (*position != text.size()) {
        position = readTime(text, *position, f, false);
        if (!position || *position != text.size())
            return std::nullopt;
    }
    std::tm time {};
    time.tm_year = f.year - 1900;
    time.tm_mon = f.month - 1;
    time.tm_mday = f.day;
    time.tm_hour = f.hour;
    time.tm_min = f.minute;
    time.tm_sec = f.second;
    time.tm_isdst = -1;
    std::time_t seconds = std::mktime(&time);
    if (seconds == static_cast<std::time_t>(-1) && !(f.year == 1969 && f.month == 12 && f.day == 31))
        return std::nullopt;
    return Clock::from_time_t(seconds);
}

} // namespace

std::optional<std::chrono::system_clock::time_point> parseScheduleDate(const std::string& text)
{
    if (auto zoned = withZone(text))
        return zoned;
    return local(text);
}

} // namespace bridge
