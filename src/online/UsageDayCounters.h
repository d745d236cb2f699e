#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace online {

// Today's UTC date, "yyyy-MM-dd", in ASCII digits whatever the locale.
std::string usageDayString();
// The UTC date of a moment, the same way.
std::string usageDayString(std::chrono::system_clock::time_point time);

// What the apps did today (UTC), in memory only: value and error counts by
// app usage key and the once-a-day set of the events sent at most once a
// day. A new UTC day empties them at the next count. Main thread.
class UsageDayCounters {
public:
    struct Values {
        std::int64_t byPerson = 0;
        std::int64_t automatic = 0;
        bool operator==(const Values&) const = default;
    };

    explicit UsageDayCounters(core::Environment&) { }
    static UsageDayCounters& shared();

    // Empties the counters when the day they belong to is over.
    void rollUsageDay();
    void countAppError(host::HTMLExperienceWindowController& app);
    void countAppValue(host::HTMLExperienceWindowController& app, bool byPerson);
    // Adds the key to today's set: false when it was there already.
    bool addOnceToday(const std::string& key);

    const std::string& currentDay() const { return m_currentDay; }
    Values values(const std::string& usageKey) const;
    std::int64_t errors(const std::string& usageKey) const;

private:
    std::string m_currentDay;
    std::map<std::string, Values> m_values;
    std::map<std::string, std::int64_t> m_errors;
    std::set<std::string> m_onceToday;
};

} // namespace online
