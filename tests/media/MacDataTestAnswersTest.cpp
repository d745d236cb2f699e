#include "media/MacDataTestAnswers.h"
#include "media/MediaDates.h"

#include "support/ScopedZone.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using nlohmann::json;
using namespace std::chrono;

// This computer's time zone for one test (a POSIX TZ value).
using test::ScopedZone;

// 2026-10-23T10:15:00Z
const system_clock::time_point kMorning = system_clock::time_point(sys_days(year(2026) / 10 / 23) + hours(10) + minutes(15));

std::string utc(std::optional<system_clock::time_point> time)
{
    if (!time)
        return "none";
    auto whole = floor<seconds>(*time);
    std::time_t t = system_clock::to_time_t(whole);
    std::tm parts {};
    gmtime_r(&t, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char fraction[24];
    std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(duration_cast<milliseconds>(*time - whole).count()));
    return std::string(text) + fraction;
}

TEST(MediaDatesTest, ReadsPageDatesInEveryForm)
{
    for (const char* zone : { "UTC0", "<+02>-2" }) {
        ScopedZone scoped(zone);
        bool east = std::string(zone) != "UTC0";
        struct Case {
            json value;
            std::string expected; // UTC
        };
        for (const auto& c : std::vector<Case> {
                 { nullptr, "none" },
                 { 1792750500000.0, "2026-10-23T10:15:00.000" },
                 { 1792750500500.25, "2026-10-23T10:15:00.500" },
                 { "2026-10-23T09:00:00Z", "2026-10-23T09:00:00.000" },
                 { "2026-10-23T09:00:00+02:00", "2026-10-23T07:00:00.000" },
                 { "2026-10-23T09:00:00.250Z", "2026-10-23T09:00:00.250" },
                 { "2026-10-23T09:00:00", east ? "2026-10-23T07:00:00.000" : "2026-10-23T09:00:00.000" },
                 { "2026-10-23T09:00", east ? "2026-10-23T07:00:00.000" : "2026-10-23T09:00:00.000" },
                 { "2026-10-23", east ? "2026-10-22T22:00:00.000" : "2026-10-23T00:00:00.000" },
                 { "2026-02-30", "none" },
                 { "2026-10-23T25:00", "none" },
                 { "2026-10-23 09:00", "none" },
                 { "tomorrow", "none" },
                 { true, "none" },
                 { json::object(), "none" },
             }) {
            EXPECT_EQ(utc(media::readBridgeDate(c.value)), c.expected) << zone << " " << c.value;
        }
    }
}

TEST(MediaDatesTest, ReadsLocalFormsAcrossTheClockChanges)
{
    ScopedZone scoped("Europe/Madrid");
    struct Case {
        const char* text;
        const char* expected; // UTC
    };
    for (const auto& c : std::vector<Case> {
             { "2026-03-29", "2026-03-28T23:00:00.000" },
             { "2026-03-29T12:00", "2026-03-29T10:00:00.000" },
             { "2026-03-29T02:30", "2026-03-29T01:00:00.000" }, // skipped: the change itself
             { "2026-10-25", "2026-10-24T22:00:00.000" },
             { "2026-10-25T02:30:00", "2026-10-25T01:30:00.000" }, // twice: the later pass
             { "2026-10-25T12:00", "2026-10-25T11:00:00.000" },
             { "2026-10-25T12:00:00.000Z", "2026-10-25T12:00:00.000" },
             { "2026-10-25T12:00:00+05:00", "2026-10-25T07:00:00.000" },
             { "2026-10-25T12:00:00 ", "none" },
             { "2026-10-25T12", "none" },
             { "2026-1-25", "none" },
         }) {
        EXPECT_EQ(utc(media::readBridgeDate(c.text)), c.expected) << c.text;
    }
    EXPECT_EQ(media::isoDateTime(*media::readBridgeDate("2026-10-25T12:00")), "2026-10-25T12:00:00+01:00");
    EXPECT_EQ(media::isoDateTime(*media::readBridgeDate("2026-10-24T12:00")), "2026-10-24T12:00:00+02:00");
}

TEST(MediaDatesTest, WritesLocalTimeWithItsOffset)
{
    {
        ScopedZone scoped("UTC0");
        EXPECT_EQ(media::isoDateTime(kMorning + milliseconds(900)), "2026-10-23T10:15:00Z");
        EXPECT_EQ(media::isoDateTime(media::startOfDay(kMorning)), "2026-10-23T00:00:00Z");
    }
    {
        ScopedZone scoped("<+02>-2");
        EXPECT_EQ(media::isoDateTime(kMorning), "2026-10-23T12:15:00+02:00");
        EXPECT_EQ(media::isoDateTime(media::startOfDay(kMorning)), "2026-10-23T00:00:00+02:00");
    }
    {
        ScopedZone scoped("<-0330>3:30");
        EXPECT_EQ(media::isoDateTime(kMorning), "2026-10-23T06:45:00-03:30");
    }
}

struct Answer {
    std::optional<json> result;
    std::vector<std::string> log;
};

Answer answer(const std::string& action, const std::string& op, const json& message = json::object())
{
    Answer answer;
    answer.result = media::macDataTestAnswer(action, op, message, [&](const std::string& line) { answer.log.push_back(line); }, kMorning);
    return answer;
}

std::vector<std::string> field(const json& list, const char* key)
{
    std::vector<std::string> values;
    for (const auto& item : list)
        values.push_back(item[key].is_string() ? item[key].get<std::string>() : item[key].dump());
    return values;
}

TEST(MacDataTestAnswersTest, MadeUpTimesAreTodayInThisComputersZone)
{
    for (const auto& [zone, offset] : std::vector<std::pair<const char*, std::string>> { { "UTC0", "Z" }, { "<+02>-2", "+02:00" } }) {
        ScopedZone scoped(zone);
        auto events = answer("calendar", "events", { { "from", "2026-11-01" }, { "to", "2026-11-30" } });
        ASSERT_TRUE(events.result) << zone;
        EXPECT_EQ(field(*events.result, "id"), (std::vector<std::string> { "test-1", "test-2", "test-3" }));
        EXPECT_EQ(field(*events.result, "start"), (std::vector<std::string> { "2026-10-23T09:30:00" + offset,
                                                      "2026-10-23T14:00:00" + offset, "2026-10-23T16:30:00" + offset }))
            << zone;
        EXPECT_EQ(field(*events.result, "end"), (std::vector<std::string> { "2026-10-23T09:45:00" + offset,
                                                    "2026-10-23T15:00:00" + offset, "2026-10-23T17:30:00" + offset }))
            << zone;
        auto reminders = answer("reminders", "list", { { "options", { { "list", "Shopping" } } } });
        ASSERT_TRUE(reminders.result);
        EXPECT_EQ(field(*reminders.result, "due"), (std::vector<std::string> { "2026-10-23T11:00:00" + offset, "null" })) << zone;
        EXPECT_TRUE(events.log.empty());
    }
}

TEST(MacDataTestAnswersTest, EachCallHasItsShapeAndItsLine)
{
    ScopedZone scoped("UTC0");
    auto events = *answer("calendar", "events").result;
    // Twelve keys and no colour; the organiser of the lunch is null.
    for (const auto& event : events) {
        EXPECT_EQ(event.size(), 12u);
        EXPECT_FALSE(event.contains("color"));
        EXPECT_EQ(event["allDay"], false);
    }
    EXPECT_EQ(events[1]["organizer"], nullptr);
    EXPECT_EQ(events[1]["attendees"], json::array());
    EXPECT_EQ(events[1]["location"], "Café Central");
    EXPECT_EQ(field(events[0]["attendees"], "status"), (std::vector<std::string> { "accepted", "accepted", "tentative" }));
    EXPECT_EQ(field(events[0]["attendees"], "me"), (std::vector<std::string> { "true", "false", "false" }));
    EXPECT_EQ(events[2]["organizer"]["name"], "You");
    auto reminders = *answer("reminders", "list").result;
    for (const auto& reminder : reminders) {
        EXPECT_EQ(reminder.size(), 6u);
        EXPECT_FALSE(reminder.contains("completed"));
    }
    auto contacts = *answer("contacts", "", { { "text", "zzz" } }).result;
    EXPECT_EQ(field(contacts, "name"), (std::vector<std::string> { events[0]["attendees"][1]["name"], events[0]["attendees"][2]["name"] }));
    EXPECT_EQ(contacts[1]["phones"], json::array());

    struct Case {
        const char* what;
        std::string action;
        std::string op;
        json message;
        std::optional<json> result;
        std::vector<std::string> log;
    };
    const json location = { { "latitude", 40.4168 }, { "longitude", -3.7038 }, { "accuracy", 65 }, { "city", "Madrid" },
        { "country", "Spain" }, { "test", true } };
    const std::string madeUpText = "This is a made-up dictation for the test";
    for (const auto& c : std::vector<Case> {
             { "calendars", "calendar", "calendars", {}, json::parse(R"([{"id":"test-work","title":"Work","color":"#3b82f6"},
                 {"id":"test-home","title":"Home","color":"#22c55e"}])"), {} },
             { "add an event", "calendar", "add", { { "item", { { "title", "Dentist" } } } }, json { { "id", "test-new" } },
                 { "calendar add (not saved in a test): Dentist" } },
             { "add without an item", "reminders", "add", {}, json { { "id", "test-new" } }, { "reminders add (not saved in a test): " } },
             { "add with a title that is no text", "reminders", "add", { { "item", { { "title", 7 } } } }, json { { "id", "test-new" } },
                 { "reminders add (not saved in a test): " } },
             { "lists", "reminders", "lists", {}, json::parse(R"([{"id":"test-list","title":"Reminders"},{"id":"test-shop","title":"Shopping"}])"), {} },
             { "complete", "reminders", "complete", { { "id", "x" } }, true, { "reminder completed (not in a test)" } },
             { "location", "location", "", {}, location, {} },
             { "listen stop", "listen", "stop", {}, true, {} },
             { "listen", "listen", "", {}, madeUpText, { "listen (a test gets a made-up text)" } },
             { "transcribe", "transcribe", "", { { "id", "f_1" } }, madeUpText, { "transcribe (a test gets a made-up text)" } },
             { "speak keeps 60 characters", "speak", "", { { "text", std::string(58, 'a') + "éé€" } }, true,
                 { "speak: " + std::string(58, 'a') + "éé" } },
             { "speak stop", "speak", "stop", {}, true, { "speak: " } },
             { "voices are real", "voices", "", {}, std::nullopt, {} },
             { "another calendar op", "calendar", "delete", {}, std::nullopt, {} },
             { "another reminders op", "reminders", "", {}, std::nullopt, {} },
         }) {
        auto got = answer(c.action, c.op, c.message.is_null() ? json::object() : c.message);
        EXPECT_EQ(got.result, c.result) << c.what;
        EXPECT_EQ(got.log, c.log) << c.what;
    }
}

} // namespace
