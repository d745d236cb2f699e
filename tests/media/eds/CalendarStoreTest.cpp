#include "core/GLibEventLoop.h"
#include "media/Calendar.h"
#include "media/Reminders.h"
#include "platform/gtk/EdsCalendarStore.h"
#include "support/PrivateDataServer.h"
#include "support/ScopedZone.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The "Personal" calendar: a meeting with people, one with its call in the
// location only, a holiday, a weekly standup across the clocks' change and
// 2,500 short events on one day.
std::string personalCalendar()
{
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zelk tests//EN\r\n"
                       "BEGIN:VEVENT\r\nUID:planning-1\r\nDTSTAMP:20261001T000000Z\r\n"
                       "DTSTART:20261021T070000Z\r\nDTEND:20261021T080000Z\r\nSUMMARY:Planning\r\n"
                       "URL:https://us02web.zoom.us/j/111?pwd=x\r\n"
                       "DESCRIPTION:Backup: https://meet.google.com/abc-defg-hij\r\n"
                       "ORGANIZER;CN=Ann Lee:mailto:ann@example.com\r\n"
                       "ATTENDEE;CN=Ann Lee;PARTSTAT=ACCEPTED:mailto:ann@example.com\r\n"
                       "ATTENDEE;PARTSTAT=TENTATIVE:mailto:ME%40example.com\r\n"
                       "ATTENDEE;CN=Bob;PARTSTAT=DECLINED:mailto:bob@example.com\r\n"
                       "ATTENDEE;CN=Cy;PARTSTAT=DELEGATED:mailto:cy@example.com\r\n"
                       "ATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:dee%2Bwork@example.com\r\n"
                       "END:VEVENT\r\n"
                       "BEGIN:VEVENT\r\nUID:review-1\r\nDTSTAMP:20261001T000000Z\r\n"
                       "DTSTART:20261022T140000Z\r\nDTEND:20261022T150000Z\r\nSUMMARY:Review\r\n"
                       "LOCATION:Room 2 (https://teams.microsoft.com/l/meetup-join/xyz)\r\n"
                       "END:VEVENT\r\n"
                       "BEGIN:VEVENT\r\nUID:holiday-1\r\nDTSTAMP:20261001T000000Z\r\n"
                       "DTSTART;VALUE=DATE:20261023\r\nDTEND;VALUE=DATE:20261024\r\nSUMMARY:Holiday\r\n"
                       "END:VEVENT\r\n"
                       "BEGIN:VEVENT\r\nUID:standup-1\r\nDTSTAMP:20261001T000000Z\r\n"
                       "DTSTART;TZID=Europe/Madrid:20261005T093000\r\nDTEND;TZID=Europe/Madrid:20261005T094500\r\n"
                       "RRULE:FREQ=WEEKLY;COUNT=10\r\nSUMMARY:Standup\r\n"
                       "END:VEVENT\r\n";
    for (int i = 0; i < 2500; ++i) {
        text += "BEGIN:VEVENT\r\nUID:short-" + std::to_string(i) + "\r\nDTSTAMP:20261001T000000Z\r\n"
                "DTSTART:20261110T080000Z\r\nDTEND:20261110T080100Z\r\nSUMMARY:Short " + std::to_string(i) + "\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

const char* kPersonalTasks = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zelk tests//EN\r\n"
                             "BEGIN:VTODO\r\nUID:call-mum\r\nDTSTAMP:20261001T000000Z\r\nSUMMARY:Call mum\r\n"
                             "DUE:20261024T180000\r\nEND:VTODO\r\n"
                             "BEGIN:VTODO\r\nUID:taxes\r\nDTSTAMP:20261001T000000Z\r\nSUMMARY:Taxes\r\n"
                             "STATUS:COMPLETED\r\nCOMPLETED:20261002T100000Z\r\nEND:VTODO\r\n"
                             "END:VCALENDAR\r\n";

// Lists the events or tasks of a store file as the iCalendar library reads them.
const char* kReadFile = R"(
import sys, json, icalendar
found = []
for c in icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read()).walk():
    if c.name not in ('VEVENT', 'VTODO'):
        continue
    item = {'uid': str(c.get('uid')), 'summary': str(c.get('summary', ''))}
    for key in ('dtstart', 'dtend', 'due', 'completed', 'status'):
        value = c.get(key)
        if value is None:
            continue
        item[key] = value if isinstance(value, str) else value.to_ical().decode()
        params = getattr(value, 'params', {})
        for name in ('TZID', 'VALUE'):
            if name in params:
                item[key + ';' + name] = params[name]
    found.append(item)
print(json.dumps(found))
)";

using test::ScopedZone;

// The real data server with the stores above, one for the whole suite.
struct CalendarStoreTest : testing::Test {
    static void SetUpTestSuite()
    {
        s_zone = new ScopedZone("Europe/Madrid");
        s_server = new test::PrivateDataServer;
        s_server->writeData("calendar/system/calendar.ics", personalCalendar());
        s_server->writeData("tasks/system/tasks.ics", kPersonalTasks);
        s_server->writeSource("work", "[Data Source]\nDisplayName=Work\nEnabled=true\nParent=local-stub\n\n"
                                      "[Calendar]\nBackendName=local\nColor=#ff0000\nSelected=true\n");
        s_server->writeSource("errands", "[Data Source]\nDisplayName=Errands\nEnabled=true\nParent=local-stub\n\n"
                                         "[Task List]\nBackendName=local\nColor=#00ff00\nSelected=true\n");
        s_server->writeSource("identity", "[Data Source]\nDisplayName=me@example.com\nEnabled=true\nParent=\n\n"
                                          "[Mail Identity]\nAddress=me@example.com\nName=Me\n");
        ASSERT_TRUE(s_server->start());
        s_loop = new core::GLibEventLoop;
        s_store = new platform::gtk::EdsCalendarStore(*s_loop);
    }
    static void TearDownTestSuite()
    {
        delete s_store;
        delete s_loop;
        delete s_server;
        delete s_zone;
    }

    // Runs the loop until `done` holds or the time is up.
    static bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // A page call's outcome: the value, or "refused: " and the sentence.
    template<typename Handler>
    json settle(Handler handler)
    {
        std::optional<json> outcome;
        handler([&](const json* result, const std::string* error) {
            outcome = error ? json("refused: " + *error) : result ? *result : json();
        });
        EXPECT_TRUE(runUntil([&] { return outcome.has_value(); })) << "no answer";
        return outcome.value_or(json("no answer"));
    }
    json calendar(const std::string& op, const json& message = json::object())
    {
        return settle([&](host::BridgeReply reply) {
            media::handleCalendarCall(*s_store, op, message, std::move(reply), std::chrono::system_clock::now());
        });
    }
    json reminders(const std::string& op, const json& message = json::object())
    {
        return settle([&](host::BridgeReply reply) { media::handleRemindersCall(*s_store, op, message, std::move(reply)); });
    }

    // The items of the store file once `done` holds for them.
    static json storeFile(const std::string& path, const std::function<bool(const json&)>& done)
    {
        json items;
        runUntil([&] {
            gchar* out = nullptr;
            gint status = 0;
            // The system's own Python, which the Debian package serves.
            const gchar* argv[] = { "/usr/bin/python3", "-c", kReadFile, nullptr, nullptr };
            auto file = (s_server->dataFolder() / path).string();
            argv[3] = file.c_str();
            if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, GSpawnFlags(0), nullptr, nullptr, &out, nullptr, &status, nullptr))
                return false;
            items = json::parse(out ? out : "", nullptr, false);
            g_free(out);
            if (!items.is_array())
                items = json::array();
            return done(items);
        }, 30s);
        return items;
    }
    static json withUid(const json& items, const std::string& uid)
    {
        for (const auto& item : items)
            if (item["uid"] == uid)
                return item;
        return nullptr;
    }

    static json byTitle(const json& events, const std::string& title)
    {
        json found = json::array();
        for (const auto& event : events)
            if (event["title"] == title)
                found.push_back(event);
        return found;
    }

    static ScopedZone* s_zone;
    static test::PrivateDataServer* s_server;
    static core::GLibEventLoop* s_loop;
    static platform::gtk::EdsCalendarStore* s_store;
};

ScopedZone* CalendarStoreTest::s_zone = nullptr;
test::PrivateDataServer* CalendarStoreTest::s_server = nullptr;
core::GLibEventLoop* CalendarStoreTest::s_loop = nullptr;
platform::gtk::EdsCalendarStore* CalendarStoreTest::s_store = nullptr;

TEST_F(CalendarStoreTest, CalendarsAreTheRegistrysCalendarSources)
{
    auto calendars = calendar("calendars");
    ASSERT_TRUE(calendars.is_array()) << calendars;
    json work;
    bool personal = false;
    for (const auto& entry : calendars) {
        if (entry["id"] == "work")
            work = entry;
        personal = personal || (entry["id"] == "system-calendar" && entry["title"] == "Personal" && entry["writable"] == true);
    }
    EXPECT_TRUE(personal) << calendars;
    EXPECT_EQ(work, json::parse(R"({"id": "work", "title": "Work", "color": "#ff0000", "writable": true})")) << calendars;

    auto lists = reminders("lists");
    EXPECT_TRUE(std::any_of(lists.begin(), lists.end(), [](const json& list) {
        return list == json::parse(R"({"id": "errands", "title": "Errands", "color": "#00ff00"})");
    })) << lists;
    EXPECT_TRUE(std::any_of(lists.begin(), lists.end(), [](const json& list) { return list["id"] == "system-task-list"; })) << lists;
}

TEST_F(CalendarStoreTest, EventsComeWithTheirPeopleAndCall)
{
    auto events = calendar("events", json { { "from", "2026-10-19" }, { "to", "2026-11-02" } });
    ASSERT_TRUE(events.is_array()) << events;

    auto planning = byTitle(events, "Planning");
    ASSERT_EQ(planning.size(), 1u) << events;
    EXPECT_EQ(planning[0], json::parse(R"({
        "id": "planning-1", "title": "Planning", "start": "2026-10-21T09:00:00+02:00", "end": "2026-10-21T10:00:00+02:00",
        "allDay": false, "calendar": "Personal", "color": )" + json(planning[0]["color"]).dump() + R"(,
        "location": "", "notes": "Backup: https://meet.google.com/abc-defg-hij", "url": "https://us02web.zoom.us/j/111?pwd=x",
        "link": "https://us02web.zoom.us/j/111?pwd=x",
        "attendees": [
            {"name": "Ann Lee", "email": "ann@example.com", "status": "accepted", "me": false},
            {"name": "ME@example.com", "email": "ME@example.com", "status": "tentative", "me": true},
            {"name": "Bob", "email": "bob@example.com", "status": "declined", "me": false},
            {"name": "Cy", "email": "cy@example.com", "status": "unknown", "me": false},
            {"name": "dee+work@example.com", "email": "dee+work@example.com", "status": "pending", "me": false}
        ],
        "organizer": {"name": "Ann Lee", "email": "ann@example.com", "status": "unknown", "me": false}
    })"));

    auto review = byTitle(events, "Review");
    ASSERT_EQ(review.size(), 1u);
    EXPECT_EQ(review[0]["link"], "https://teams.microsoft.com/l/meetup-join/xyz");
    EXPECT_EQ(review[0]["attendees"], json::array());
    EXPECT_EQ(review[0]["organizer"], nullptr);
    EXPECT_EQ(review[0]["url"], "");

    auto holiday = byTitle(events, "Holiday");
    ASSERT_EQ(holiday.size(), 1u);
    EXPECT_EQ(holiday[0]["allDay"], true);
    EXPECT_EQ(holiday[0]["start"], "2026-10-23T00:00:00+02:00");
    EXPECT_EQ(holiday[0]["end"], "2026-10-24T00:00:00+02:00");

    // The standup once a week inside the window, at 9:30 on both sides of the clocks' change.
    auto standups = byTitle(events, "Standup");
    ASSERT_EQ(standups.size(), 2u) << standups;
    std::set<std::string> starts { standups[0]["start"], standups[1]["start"] };
    EXPECT_EQ(starts, (std::set<std::string> { "2026-10-19T09:30:00+02:00", "2026-10-26T09:30:00+01:00" }));
    EXPECT_NE(standups[0]["id"], standups[1]["id"]);
    EXPECT_EQ(events.size(), 5u) << "nothing else lies in the window";
}

TEST_F(CalendarStoreTest, ABusyDayAnswersItsFirst2000Events)
{
    auto events = calendar("events", json { { "from", "2026-11-10" } });
    ASSERT_TRUE(events.is_array()) << events;
    EXPECT_EQ(events.size(), 2000u);
    EXPECT_EQ(events[0]["end"], "2026-11-10T09:01:00+01:00");
}

TEST_F(CalendarStoreTest, AddedEventsAreInTheStoreFile)
{
    struct Case {
        json item;
        const char* file;
        const char* dtstart;
        const char* dtend;
    };
    for (const auto& c : std::vector<Case> {
             { { { "title", "Lunch" }, { "start", "2026-12-01T12:00" }, { "calendar", "Work" } }, "calendar/work/calendar.ics",
                 "20261201T110000Z", "20261201T120000Z" },
             { { { "title", "Gym" }, { "start", "2026-12-02T09:00:00Z" }, { "end", "2026-12-02T10:30:00.000Z" }, { "calendar", "work" } },
                 "calendar/work/calendar.ics", "20261202T090000Z", "20261202T103000Z" },
             { { { "title", "Dentist" }, { "start", "2026-12-03T08:00:00Z" }, { "calendar", "Nowhere" }, { "notes", "bring card" } },
                 "calendar/system/calendar.ics", "20261203T080000Z", "20261203T090000Z" },
             { { { "title", "Trip" }, { "start", "2026-12-04" }, { "end", "2026-12-06" }, { "allDay", true } },
                 "calendar/system/calendar.ics", "20261204", "20261206" },
         }) {
        auto added = calendar("add", json { { "item", c.item } });
        ASSERT_TRUE(added.is_object() && added["id"].is_string()) << added;
        std::string id = added["id"];
        auto items = storeFile(c.file, [&](const json& items) { return !withUid(items, id).is_null(); });
        auto item = withUid(items, id);
        ASSERT_FALSE(item.is_null()) << c.file << " has no " << id;
        EXPECT_EQ(item["summary"], c.item["title"]);
        EXPECT_EQ(item["dtstart"], c.dtstart) << c.item;
        EXPECT_EQ(item["dtend"], c.dtend) << c.item;

        // Read back through the page's calendar.
        auto day = calendar("events", json { { "from", c.item["start"] } });
        auto found = byTitle(day, c.item["title"]);
        ASSERT_EQ(found.size(), 1u) << day;
        EXPECT_EQ(found[0]["id"], id);
        EXPECT_EQ(found[0]["allDay"], c.item.value("allDay", false));
    }
}

TEST_F(CalendarStoreTest, RemindersAreAddedTickedOffAndReopened)
{
    auto added = reminders("add", json { { "item", { { "title", "Milk" }, { "due", "2026-10-23" }, { "list", "Errands" } } } });
    ASSERT_TRUE(added.is_object()) << added;
    std::string id = added["id"];
    const char* file = "tasks/errands/tasks.ics";
    auto item = withUid(storeFile(file, [&](const json& items) { return !withUid(items, id).is_null(); }), id);
    EXPECT_EQ(item["due"], "20261023T000000") << item;
    EXPECT_FALSE(item.contains("due;TZID")) << item;
    EXPECT_FALSE(item.contains("status")) << item;

    auto open = reminders("list", json { { "options", { { "list", "Errands" } } } });
    ASSERT_EQ(open.size(), 1u) << open;
    EXPECT_EQ(open[0], (json { { "id", id }, { "title", "Milk" }, { "done", false }, { "list", "Errands" },
                           { "due", "2026-10-23T00:00:00+02:00" }, { "notes", "" }, { "completed", nullptr } }));

    EXPECT_EQ(reminders("complete", json { { "id", id } }), true);
    item = withUid(storeFile(file, [&](const json& items) { return withUid(items, id).contains("completed"); }), id);
    EXPECT_EQ(item["status"], "COMPLETED") << item;
    EXPECT_TRUE(item.contains("completed")) << item;
    EXPECT_EQ(reminders("list", json { { "options", { { "list", "Errands" } } } }), json::array());
    EXPECT_EQ(reminders("list", json { { "options", { { "list", "ERRANDS" }, { "done", true } } } }), json::array()) << "names are exact";
    auto completed = reminders("list", json { { "options", { { "list", "errands" }, { "done", true } } } });
    ASSERT_EQ(completed.size(), 1u) << completed;
    EXPECT_EQ(completed[0]["done"], true);
    EXPECT_TRUE(completed[0]["completed"].is_string());

    EXPECT_EQ(reminders("complete", json { { "id", id }, { "done", false } }), true);
    item = withUid(storeFile(file, [&](const json& items) { return !withUid(items, id).contains("completed"); }), id);
    EXPECT_FALSE(item.contains("status")) << item;
    EXPECT_FALSE(item.contains("completed")) << item;
    EXPECT_EQ(reminders("list", json { { "options", { { "list", "Errands" } } } }).size(), 1u);
}

TEST_F(CalendarStoreTest, RemindersOfThePersonalList)
{
    auto open = reminders("list");
    auto mum = std::find_if(open.begin(), open.end(), [](const json& r) { return r["id"] == "call-mum"; });
    ASSERT_NE(mum, open.end()) << open;
    EXPECT_EQ((*mum)["due"], "2026-10-24T18:00:00+02:00");
    EXPECT_TRUE(std::none_of(open.begin(), open.end(), [](const json& r) { return r["id"] == "taxes"; })) << open;
    auto done = reminders("list", json { { "options", { { "done", true } } } });
    auto taxes = std::find_if(done.begin(), done.end(), [](const json& r) { return r["id"] == "taxes"; });
    ASSERT_NE(taxes, done.end()) << done;
    EXPECT_EQ((*taxes)["completed"], "2026-10-02T12:00:00+02:00");
    EXPECT_EQ((*taxes)["due"], nullptr);

    EXPECT_EQ(reminders("list", json { { "options", { { "list", "Nowhere" } } } }), json::array());
    EXPECT_EQ(reminders("complete", json { { "id", "planning-1" } }), "refused: complete(id): a reminder's id");
    EXPECT_EQ(reminders("complete", json { { "id", "nothing-here" } }), "refused: complete(id): a reminder's id");
}

} // namespace
