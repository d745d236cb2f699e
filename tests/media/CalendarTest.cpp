#include "media/Calendar.h"
#include "media/MediaDates.h"

#include "support/ScopedZone.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>

namespace {

using nlohmann::json;
using namespace std::chrono;

using test::ScopedZone;

system_clock::time_point utc(const char* text)
{
    return *media::readBridgeDate(json(text));
}

std::string utcText(system_clock::time_point time)
{
    std::time_t t = system_clock::to_time_t(time);
    std::tm parts {};
    gmtime_r(&t, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

struct CalendarTest : testing::Test {
    platform::fake::FakeCalendarStore& store() { return env.platform.calendar; }

    // The page's outcome: the value, or "refused: " and the sentence.
    json call(const std::string& op, const json& message = json::object(), system_clock::time_point now = utc("2026-10-23T10:15:00Z"))
    {
        std::optional<json> outcome;
        media::handleCalendarCall(store(), op, message, [&](const json* result, const std::string* error) {
            EXPECT_FALSE(outcome) << "answered twice";
            outcome = error ? json("refused: " + *error) : result ? *result : json();
        }, now);
        env.loop.runUntilIdle();
        return outcome.value_or(json("waiting"));
    }

    test::TestEnvironment env;
    ScopedZone zone { "Europe/Madrid" };
};

TEST_F(CalendarTest, ReadsTheWindowOfTheDatesGiven)
{
    struct Case {
        const char* now;
        json from;
        json to;
        const char* expected; // "<from> <to>" in UTC, or the sentence
    };
    const char* rule = "refused: events(from, to): up to 4 years, to after from";
    for (const auto& c : std::vector<Case> {
             // Today: local midnight to 86,400 s later, also on the days the clocks change.
             { "2026-10-23T10:15:00Z", nullptr, nullptr, "2026-10-22T22:00:00Z 2026-10-23T22:00:00Z" },
             { "2026-03-29T10:00:00Z", nullptr, nullptr, "2026-03-28T23:00:00Z 2026-03-29T23:00:00Z" },
             { "2026-10-25T10:00:00Z", nullptr, nullptr, "2026-10-24T22:00:00Z 2026-10-25T22:00:00Z" },
             { "2026-10-23T10:15:00Z", "yesterday", json::object(), "2026-10-22T22:00:00Z 2026-10-23T22:00:00Z" },
             // Only a start: the 24 hours after it.
             { "2026-10-23T10:15:00Z", "2026-03-29", nullptr, "2026-03-28T23:00:00Z 2026-03-29T23:00:00Z" },
             { "2026-10-23T10:15:00Z", "2026-10-23T09:00:00.000Z", nullptr, "2026-10-23T09:00:00Z 2026-10-24T09:00:00Z" },
             { "2026-10-23T10:15:00Z", 1792750500000.0, "2026-10-23T22:00", "2026-10-23T10:15:00Z 2026-10-23T20:00:00Z" },
             // Only an end at or before today's midnight, an empty window, more than 1,464 days.
             { "2026-10-23T10:15:00Z", nullptr, "2026-10-23", rule },
             { "2026-10-23T10:15:00Z", "2026-10-23T09:00", "2026-10-23T09:00", rule },
             { "2026-10-23T10:15:00Z", "2026-01-01T00:00:00Z", "2030-01-04T00:00:00Z", "2026-01-01T00:00:00Z 2030-01-04T00:00:00Z" },
             { "2026-10-23T10:15:00Z", "2026-01-01T00:00:00Z", "2030-01-04T00:00:01Z", rule },
         }) {
        store().windows.clear();
        auto outcome = call("events", json { { "from", c.from }, { "to", c.to } }, utc(c.now));
        std::string seen = outcome.is_string() ? outcome.get<std::string>()
            : store().windows.size() == 1 ? utcText(store().windows[0].first) + " " + utcText(store().windows[0].second)
                                          : "no query";
        EXPECT_EQ(seen, c.expected) << c.now << " " << c.from << " " << c.to;
        if (!outcome.is_string()) {
            EXPECT_EQ(outcome, json::array());
        }
    }
}

TEST_F(CalendarTest, AnswersEventsAsThePageSeesThem)
{
    platform::CalendarEvent meeting;
    meeting.id = "standup";
    meeting.title = "Standup";
    meeting.start = utc("2026-10-23T07:00:00Z");
    meeting.end = utc("2026-10-23T07:30:00Z");
    meeting.calendar = { "work", "Work", platform::CalendarColor { 1, 0, 0 }, true };
    meeting.url = "https://teams.microsoft.com/l/1";
    meeting.notes = "or https://zoom.us/j/2";
    meeting.attendees = {
        { "Ann", "mailto:ann%2Bwork@example.com", platform::Participation::Accepted, false },
        { "", "mailto:me@example.com", platform::Participation::Pending, true },
        { "", "urn:uuid:1234", platform::Participation::Declined, false },
        { "Bad", "mailto:%zz", platform::Participation::Tentative, false },
        { "Room", "MAILTO:room@example.com", platform::Participation::Unknown, false },
    };
    meeting.organizer = platform::CalendarParticipant { "Ann", "mailto:ann@example.com", platform::Participation::Unknown, false };
    platform::CalendarEvent bare;
    bare.id = "";
    bare.start = utc("2026-10-23T00:00:00+02:00");
    bare.end = utc("2026-10-24T00:00:00+02:00");
    bare.allDay = true;
    bare.calendar = { "home", "Home", std::nullopt, false };
    store().eventList = { meeting, bare };

    auto events = call("events");
    ASSERT_EQ(events.size(), 2u) << events;
    EXPECT_EQ(events[0], json::parse(R"({
        "id": "standup", "title": "Standup", "start": "2026-10-23T09:00:00+02:00", "end": "2026-10-23T09:30:00+02:00",
        "allDay": false, "calendar": "Work", "color": "#ff0000", "location": "", "notes": "or https://zoom.us/j/2",
        "url": "https://teams.microsoft.com/l/1", "link": "https://teams.microsoft.com/l/1",
        "attendees": [
            {"name": "Ann", "email": "ann+work@example.com", "status": "accepted", "me": false},
            {"name": "me@example.com", "email": "me@example.com", "status": "pending", "me": true},
            {"name": "", "email": "", "status": "declined", "me": false},
            {"name": "Bad", "email": "", "status": "tentative", "me": false},
            {"name": "Room", "email": "", "status": "unknown", "me": false}
        ],
        "organizer": {"name": "Ann", "email": "ann@example.com", "status": "unknown", "me": false}
    })"));
    EXPECT_EQ(events[1], json::parse(R"({
        "id": "", "title": "", "start": "2026-10-23T00:00:00+02:00", "end": "2026-10-24T00:00:00+02:00",
        "allDay": true, "calendar": "Home", "color": "#888888", "location": "", "notes": "", "url": "", "link": "",
        "attendees": [], "organizer": null
    })"));

    store().eventList.assign(2500, bare);
    for (std::size_t i = 0; i < store().eventList.size(); ++i)
        store().eventList[i].id = std::to_string(i);
    events = call("events");
    ASSERT_EQ(events.size(), 2000u);
    EXPECT_EQ(events[1999]["id"], "1999");
}

TEST_F(CalendarTest, ListsCalendarsAndRefusesOtherOps)
{
    store().eventCalendars = { { { "a1", "Personal", platform::CalendarColor { 0.2, 0.4, 0.6 }, true },
                                   { "b2", "Holidays", std::nullopt, false } },
        "a1" };
    EXPECT_EQ(call("calendars"), json::parse(R"([
        {"id": "a1", "title": "Personal", "color": "#336699", "writable": true},
        {"id": "b2", "title": "Holidays", "color": "#888888", "writable": false}])"));
    store().eventCalendars = {};
    EXPECT_EQ(call("calendars"), json::array());
    for (const char* op : { "", "Calendars", "list" })
        EXPECT_EQ(call(op), "refused: calendar: calendars(), events(from, to) or add({…})") << op;
}

TEST_F(CalendarTest, AddsToTheCalendarNamed)
{
    store().eventCalendars = { { { "u1", "Personal", std::nullopt, true }, { "u2", "Work", std::nullopt, false },
                                   { "u3", "Work", std::nullopt, true }, { "Personal", "Shared", std::nullopt, true } },
        "u1" };
    struct Case {
        json calendar;
        const char* expected;
    };
    for (const auto& c : std::vector<Case> {
             { "Work", "u2" }, // the first of two, writable or not
             { "u3", "u3" },
             { "Personal", "u1" }, // the title of one comes before the id of a later one
             { "work", "u1" },
             { "Nowhere", "u1" },
             { 3, "u1" },
             { nullptr, "u1" },
         }) {
        store().added.clear();
        json item = { { "title", "Lunch" }, { "start", "2026-10-23T12:00" }, { "calendar", c.calendar } };
        EXPECT_EQ(call("add", json { { "item", item } }), json({ { "id", "event-1" } }));
        ASSERT_EQ(store().added.size(), 1u);
        EXPECT_EQ(store().added[0].calendarId, c.expected) << c.calendar;
    }
}

TEST_F(CalendarTest, AddsTheFieldsGiven)
{
    store().eventCalendars = { { { "u1", "Personal", std::nullopt, true } }, "u1" };
    struct Case {
        json item;
        const char* end;
        bool allDay;
    };
    for (const auto& c : std::vector<Case> {
             { { { "title", "" }, { "start", "2026-10-23T12:00" } }, "2026-10-23T11:00:00Z", false },
             { { { "title", "A" }, { "start", "2026-10-23T12:00" }, { "end", "soon" } }, "2026-10-23T11:00:00Z", false },
             { { { "title", "A" }, { "start", "2026-10-23T12:00" }, { "end", "2026-10-23T11:00" } }, "2026-10-23T09:00:00Z", false },
             { { { "title", "A" }, { "start", "2026-10-23" }, { "allDay", true } }, "2026-10-22T23:00:00Z", true },
             { { { "title", "A" }, { "start", "2026-10-23" }, { "allDay", "true" } }, "2026-10-22T23:00:00Z", false },
             { { { "title", "A" }, { "start", "2026-10-23" }, { "allDay", 1 } }, "2026-10-22T23:00:00Z", false },
         }) {
        store().added.clear();
        EXPECT_EQ(call("add", json { { "item", c.item } }), json({ { "id", "event-1" } })) << c.item;
        ASSERT_EQ(store().added.size(), 1u);
        EXPECT_EQ(utcText(store().added[0].end), c.end) << c.item;
        EXPECT_EQ(store().added[0].allDay, c.allDay) << c.item;
    }
    store().added.clear();
    call("add", json { { "item", { { "title", "Dentist" }, { "start", "2026-10-23T09:00:00Z" }, { "notes", "bring card" }, { "location", 5 } } } });
    ASSERT_EQ(store().added.size(), 1u);
    EXPECT_EQ(store().added[0].title, "Dentist");
    EXPECT_EQ(utcText(store().added[0].start), "2026-10-23T09:00:00Z");
    EXPECT_EQ(store().added[0].notes, "bring card");
    EXPECT_FALSE(store().added[0].location);

    store().saveError = "The calendar is read-only.";
    EXPECT_EQ(call("add", json { { "item", { { "title", "A" }, { "start", "2026-10-23" } } } }), "refused: The calendar is read-only.");
}

TEST_F(CalendarTest, RefusesAnAddWithoutTitleOrStart)
{
    store().eventCalendars = { { { "u1", "Personal", std::nullopt, true } }, "u1" };
    for (const auto& message : std::vector<json> {
             json::object(),
             { { "item", "Lunch" } },
             { { "item", json::object() } },
             { { "item", { { "title", 7 }, { "start", "2026-10-23" } } } },
             { { "item", { { "start", "2026-10-23" } } } },
             { { "item", { { "title", "Lunch" } } } },
             { { "item", { { "title", "Lunch" }, { "start", "noon" } } } },
         }) {
        EXPECT_EQ(call("add", message), "refused: add({title, start, end, notes, calendar, allDay})") << message;
    }
    EXPECT_TRUE(store().added.empty());
}

} // namespace
