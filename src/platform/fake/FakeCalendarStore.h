#pragma once

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "platform/CalendarStore.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::fake {

// Calendars and reminders in memory. It answers on a later turn of the loop,
// as the real store does, and records what it was asked.
class FakeCalendarStore final : public CalendarStore {
public:
    void calendars(Kind kind, std::function<void(CalendarList)> done) override
    {
        later([list = kind == Kind::Events ? eventCalendars : reminderLists, done = std::move(done)] { done(list); });
    }
    void events(Instant from, Instant to, std::function<void(core::Result<std::vector<CalendarEvent>>)> done) override
    {
        windows.emplace_back(from, to);
        later([found = eventList, done = std::move(done)] { done(found); });
    }
    void addEvent(const NewCalendarEvent& event, std::function<void(core::Result<std::string>)> done) override
    {
        later([this, event, done = std::move(done)] {
            if (saveError) {
                done(core::Error(*saveError));
                return;
            }
            added.push_back(event);
            done("event-" + std::to_string(added.size()));
        });
    }
    void reminders(const std::optional<std::vector<std::string>>& listIds, bool completed,
        std::function<void(core::Result<std::vector<Reminder>>)> done) override
    {
        reminderQueries.push_back({ listIds, completed });
        later([found = reminderList, done = std::move(done)] { done(found); });
    }
    void addReminder(const NewReminder& reminder, std::function<void(core::Result<std::string>)> done) override
    {
        later([this, reminder, done = std::move(done)] {
            if (saveError) {
                done(core::Error(*saveError));
                return;
            }
            addedReminders.push_back(reminder);
            done("reminder-" + std::to_string(addedReminders.size()));
        });
    }
    void setReminderDone(const std::string& id, bool done, std::function<void(core::Result<bool>)> answer) override
    {
        later([this, id, done, answer = std::move(answer)] {
            auto found = std::find_if(reminderList.begin(), reminderList.end(), [&](const Reminder& r) { return r.id == id; });
            if (found == reminderList.end()) {
                answer(false);
                return;
            }
            if (saveError) {
                answer(core::Error(*saveError));
                return;
            }
            found->done = done;
            answer(true);
        });
    }

    struct ReminderQuery {
        std::optional<std::vector<std::string>> listIds;
        bool completed = false;
    };

    CalendarList eventCalendars;
    CalendarList reminderLists;
    std::vector<CalendarEvent> eventList;
    std::vector<Reminder> reminderList;
    std::optional<std::string> saveError;
    std::vector<std::pair<Instant, Instant>> windows;
    std::vector<NewCalendarEvent> added;
    std::vector<ReminderQuery> reminderQueries;
    std::vector<NewReminder> addedReminders;

private:
    template<typename Task>
    void later(Task task)
    {
        core::env().loop().post(std::move(task));
    }
};

} // namespace platform::fake
