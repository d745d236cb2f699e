#include "online/UsageDayCounters.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "online/UsageEvent.h"

#include <cstdio>

namespace online {

std::string usageDayString()
{
    return usageDayString(core::env().loop().wallNow());
}

std::string usageDayString(std::chrono::system_clock::time_point time)
{
    std::chrono::year_month_day date { std::chrono::floor<std::chrono::days>(time) };
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()));
    return text;
}

UsageDayCounters& UsageDayCounters::shared()
{
    return core::env().shared<UsageDayCounters>();
}

void UsageDayCounters::rollUsageDay()
{
    auto today = usageDayString();
    if (today == m_currentDay)
        return;
    m_currentDay = today;
    m_values.clear();
    m_errors.clear();
    m_onceToday.clear();
}

void UsageDayCounters::countAppError(host::HTMLExperienceWindowController& app)
{
    rollUsageDay();
    m_errors[usageKeyOf(app)] += 1;
}

void UsageDayCounters::countAppValue(host::HTMLExperienceWindowController& app, bool byPerson)
{
    rollUsageDay();
    auto& values = m_values[usageKeyOf(app)];
    (byPerson ? values.byPerson : values.automatic) += 1;
}

bool UsageDayCounters::addOnceToday(const std::string& key)
{
    rollUsageDay();
    return m_onceToday.insert(key).second;
}

UsageDayCounters::Values UsageDayCounters::values(const std::string& usageKey) const
{
    auto found = m_values.find(usageKey);
    return found == m_values.end() ? Values {} : found->second;
}

std::int64_t UsageDayCounters::errors(const std::string& usageKey) const
{
    auto found = m_errors.find(usageKey);
    return found == m_errors.end() ? 0 : found->second;
}

} // namespace online
