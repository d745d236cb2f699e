#pragma once

#include "core/Result.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A colour as the store keeps it, each channel from 0 to 1 in sRGB.
struct CalendarColor {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// A calendar of events or a list of reminders.
struct CalendarInfo {
    std::string id;
    std::string title;
    std::optional<CalendarColor> color;
    bool writable = false;
};

// The calendars (or lists) in the store's order, with the one new items go
// to when nobody names one ("" when the store has none).
struct CalendarList {
    std::vector<CalendarInfo> calendars;
    std::string defaultId;
};

enum class Participation { Unknown, Pending, Accepted, Declined, Tentative };

struct CalendarParticipant {
    std::string name; // "" when it has none
    std::string address; // the whole address, such as "mailto:ann@example.com"
    Participation status = Participation::Unknown;
    bool isCurrentUser = false;
};

struct CalendarEvent {
    using Instant = std::chrono::system_clock::time_point;
    std::string id;
    std::string title;
    Instant start;
    Instant end;
    bool allDay = false;
    CalendarInfo calendar;
    std::string location;
    std::string notes;
    std::string url;
    std::vector<CalendarParticipant> attendees;
    std::optional<CalendarParticipant> organizer;
};

struct NewCalendarEvent {
    using Instant = std::chrono::system_clock::time_point;
    std::string title;
    Instant start;
    Instant end;
    bool allDay = false;
    std::optional<std::string> notes;
    std::optional<std::string> location;
    std::string calendarId;
};

// A due date as a wall-clock time of no zone, to the minute.
struct DueComponents {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    bool operator==(const DueComponents&) const = default;
};

struct Reminder {
    using Instant = std::chrono::system_clock::time_point;
    std::string id;
    std::string title;
    bool done = false;
    std::string listTitle;
    std::optional<DueComponents> due;
    std::string notes;
    std::optional<Instant> completed;
};

struct NewReminder {
    std::string title;
    std::optional<std::string> notes;
    std::optional<DueComponents> due;
    std::string listId;
};

// The person's calendars and reminder lists, shared with the desktop's
// calendar programs. Every answer comes on a later turn of the main loop;
// no call waits for the store. Main thread only.
class CalendarStore {
public:
    using Instant = std::chrono::system_clock::time_point;
    virtual ~CalendarStore() = default;

    enum class Kind { Events, Reminders };
    // A store that cannot be reached answers no calendars.
    virtual void calendars(Kind kind, std::function<void(CalendarList)> done) = 0;

    // The events overlapping [from, to) of every calendar, a repeating one
    // once for each of its occurrences there.
    virtual void events(Instant from, Instant to, std::function<void(core::Result<std::vector<CalendarEvent>>)> done) = 0;
    // Adds the event to the calendar of `calendarId`; answers its id.
    virtual void addEvent(const NewCalendarEvent& event, std::function<void(core::Result<std::string>)> done) = 0;

    // The open or the completed reminders of the lists (all lists when none
    // are given).
    virtual void reminders(const std::optional<std::vector<std::string>>& listIds, bool completed,
        std::function<void(core::Result<std::vector<Reminder>>)> done) = 0;
    virtual void addReminder(const NewReminder& reminder, std::function<void(core::Result<std::string>)> done) = 0;
    // Ticks the reminder of the id off, or back on. Answers false when the id
    // names no reminder.
    virtual void setReminderDone(const std::string& id, bool done, std::function<void(core::Result<bool>)> answer) = 0;
};

} // namespace platform
