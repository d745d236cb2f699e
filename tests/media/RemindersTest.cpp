#include "media/MediaDates.h"
#include "media/Reminders.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>

namespace {

using nlohmann::json;
using platform::DueComponents;

struct RemindersTest : testing::Test {
    RemindersTest()
    {
        if (const char* before = std::getenv("TZ"))
            m_zone = before;
        ::setenv("TZ", "Europe/Madrid", 1);
        ::tzset();
        store().reminderLists = { { { "l1", "Inbox", platform::CalendarColor { 0, 0, 1 }, true }, { "l2", "Shop", std::nullopt, true },
                                      { "l3", "Shop", std::nullopt, true }, { "Shop", "Garden", std::nullopt, true } },
            "l1" };
    }
    ~RemindersTest() override
    {
        if (m_zone)
            ::setenv("TZ", m_zone->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    platform::fake::FakeCalendarStore& store() { return env.platform.calendar; }

    json call(const std::string& op, const json& message = json::object())
    {
        std::optional<json> outcome;
        media::handleRemindersCall(store(), op, message, [&](const json* result, const std::string* error) {
            EXPECT_FALSE(outcome) << "answered twice";
            outcome = error ? json("refused: " + *error) : result ? *result : json();
        });
        env.loop.runUntilIdle();
        return outcome.value_or(json("waiting"));
    }

    test::TestEnvironment env;

private:
    std::optional<std::string> m_zone;
};

TEST_F(RemindersTest, ListsTheListsAndRefusesOtherOps)
{
    EXPECT_EQ(call("lists"), json::parse(R"([{"id": "l1", "title": "Inbox", "color": "#0000ff"},
        {"id": "l2", "title": "Shop", "color": "#888888"}, {"id": "l3", "title": "Shop", "color": "#888888"},
        {"id": "Shop", "title": "Garden", "color": "#888888"}])"));
    for (const char* op : { "", "delete", "Lists" })
        EXPECT_EQ(call(op), "refused: reminders: lists(), list({list, done}), add({…}) or complete(id)") << op;
}

TEST_F(RemindersTest, AsksForTheOpenOrTheCompletedOfTheListsNamed)
{
    using Lists = std::optional<std::vector<std::string>>;
    struct Case {
        json options;
        Lists lists;
        bool completed;
    };
    for (const auto& c : std::vector<Case> {
             { nullptr, std::nullopt, false },
             { "Shop", std::nullopt, false },
             { json::object(), std::nullopt, false },
             { { { "done", true } }, std::nullopt, true },
             { { { "done", "yes" } }, std::nullopt, false },
             { { { "list", "Shop" } }, Lists({ "l2", "l3", "Shop" }), false }, // both titles and the id
             { { { "list", "l1" }, { "done", true } }, Lists({ "l1" }), true },
             { { { "list", 4 } }, std::nullopt, false },
         }) {
        store().reminderQueries.clear();
        json message = json::object();
        if (!c.options.is_null())
            message["options"] = c.options;
        EXPECT_EQ(call("list", message), json::array()) << c.options;
        ASSERT_EQ(store().reminderQueries.size(), 1u) << c.options;
        EXPECT_EQ(store().reminderQueries[0].listIds, c.lists) << c.options;
        EXPECT_EQ(store().reminderQueries[0].completed, c.completed) << c.options;
    }
    // A name of no list answers nothing, without asking the store for an empty set of lists.
    store().reminderQueries.clear();
    store().reminderList = { { "r1", "Milk", false, "Inbox", std::nullopt, "", std::nullopt } };
    EXPECT_EQ(call("list", json { { "options", { { "list", "Nowhere" } } } }), json::array());
    EXPECT_TRUE(store().reminderQueries.empty());
}

TEST_F(RemindersTest, AnswersRemindersAsThePageSeesThem)
{
    auto completed = media::readBridgeDate("2026-10-22T18:00:00Z");
    store().reminderList = {
        { "r1", "Milk", false, "Inbox", DueComponents { 2026, 10, 23, 0, 0 }, "", std::nullopt },
        { "r2", "", true, "Shop", DueComponents { 2026, 10, 25, 2, 30 }, "two cartons", completed },
        { "r3", "Call", false, "Inbox", DueComponents { 2026, 2, 30, 9, 0 }, "", std::nullopt },
        { "r4", "Later", false, "Inbox", std::nullopt, "", std::nullopt },
    };
    EXPECT_EQ(call("list"), json::parse(R"([
        {"id": "r1", "title": "Milk", "done": false, "list": "Inbox", "due": "2026-10-23T00:00:00+02:00", "notes": "", "completed": null},
        {"id": "r2", "title": "", "done": true, "list": "Shop", "due": "2026-10-25T02:30:00+01:00", "notes": "two cartons",
         "completed": "2026-10-22T20:00:00+02:00"},
        {"id": "r3", "title": "Call", "done": false, "list": "Inbox", "due": null, "notes": "", "completed": null},
        {"id": "r4", "title": "Later", "done": false, "list": "Inbox", "due": null, "notes": "", "completed": null}])"));

    store().reminderList.assign(2500, store().reminderList[3]);
    store().reminderList[1999].id = "last";
    auto list = call("list");
    ASSERT_EQ(list.size(), 2000u);
    EXPECT_EQ(list[1999]["id"], "last");
}

TEST_F(RemindersTest, AddsWithADueMinuteOfNoZone)
{
    struct Case {
        json item;
        std::optional<DueComponents> due;
        const char* list;
    };
    for (const auto& c : std::vector<Case> {
             { { { "title", "Milk" }, { "due", "2026-10-23" } }, DueComponents { 2026, 10, 23, 0, 0 }, "l1" },
             { { { "title", "Milk" }, { "due", "2026-10-23T09:30:45" } }, DueComponents { 2026, 10, 23, 9, 30 }, "l1" },
             { { { "title", "Milk" }, { "due", "2026-10-23T09:30:00.000Z" } }, DueComponents { 2026, 10, 23, 11, 30 }, "l1" },
             { { { "title", "" }, { "due", "someday" } }, std::nullopt, "l1" },
             { { { "title", "Milk" }, { "list", "Shop" } }, std::nullopt, "l2" },
             { { { "title", "Milk" }, { "list", "l3" } }, std::nullopt, "l3" },
             { { { "title", "Milk" }, { "list", "Nowhere" } }, std::nullopt, "l1" },
         }) {
        store().addedReminders.clear();
        EXPECT_EQ(call("add", json { { "item", c.item } }), json({ { "id", "reminder-1" } })) << c.item;
        ASSERT_EQ(store().addedReminders.size(), 1u);
        EXPECT_EQ(store().addedReminders[0].due, c.due) << c.item;
        EXPECT_EQ(store().addedReminders[0].listId, c.list) << c.item;
    }
    for (const auto& message : std::vector<json> {
             json::object(),
             { { "item", json::object() } },
             { { "item", { { "title", 5 } } } },
             { { "item", { { "due", "2026-10-23" } } } },
         }) {
        EXPECT_EQ(call("add", message), "refused: add({title, due, notes, list})") << message;
    }
    store().saveError = "The list is read-only.";
    EXPECT_EQ(call("add", json { { "item", { { "title", "Milk" } } } }), "refused: The list is read-only.");
}

TEST_F(RemindersTest, TicksOffAndBackOn)
{
    store().reminderList = { { "r1", "Milk", false, "Inbox", std::nullopt, "", std::nullopt } };
    EXPECT_EQ(call("complete", json { { "id", "r1" } }), true);
    EXPECT_TRUE(store().reminderList[0].done);
    EXPECT_EQ(call("complete", json { { "id", "r1" }, { "done", false } }), true);
    EXPECT_FALSE(store().reminderList[0].done);
    EXPECT_EQ(call("complete", json { { "id", "r1" }, { "done", "no" } }), true);
    EXPECT_TRUE(store().reminderList[0].done);
    for (const auto& message : std::vector<json> { json::object(), { { "id", 1 } }, { { "id", "nothing" } } })
        EXPECT_EQ(call("complete", message), "refused: complete(id): a reminder's id") << message;
    store().saveError = "The list is read-only.";
    EXPECT_EQ(call("complete", json { { "id", "r1" } }), "refused: The list is read-only.");
}

} // namespace
