#include "app/ServiceWiring.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "support/PrivateDataServer.h"
#include "support/TestFiles.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using nlohmann::json;

// "20261023T100000Z" for an instant.
std::string icalStamp(GDateTime* time)
{
    GDateTime* utc = g_date_time_to_utc(time);
    gchar* text = g_date_time_format(utc, "%Y%m%dT%H%M%SZ");
    std::string stamp = text;
    g_free(text);
    g_date_time_unref(utc);
    return stamp;
}

// A meeting at noon today with its call in the notes.
std::string todaysMeeting()
{
    GDateTime* now = g_date_time_new_now_local();
    GDateTime* noon = g_date_time_new_local(g_date_time_get_year(now), g_date_time_get_month(now), g_date_time_get_day_of_month(now), 12, 0, 0);
    GDateTime* end = g_date_time_add_minutes(noon, 30);
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zelk tests//EN\r\n"
                       "BEGIN:VEVENT\r\nUID:sync-1\r\nDTSTAMP:20261001T000000Z\r\n"
                       "DTSTART:" + icalStamp(noon) + "\r\nDTEND:" + icalStamp(end) + "\r\nSUMMARY:Sync\r\n"
                       "DESCRIPTION:Join https://meet.google.com/abc-defg-hij today\r\n"
                       "END:VEVENT\r\nEND:VCALENDAR\r\n";
    g_date_time_unref(end);
    g_date_time_unref(noon);
    g_date_time_unref(now);
    return text;
}

// An app of the program's full wiring whose page reaches the desktop's data
// server, on a bus of the suite's own.
struct CalendarPageTest : testing::Test, test::DesktopEnvironment {
    static void SetUpTestSuite()
    {
        // Before anything in the process opens the session bus.
        s_server = new test::PrivateDataServer;
        s_server->writeData("calendar/system/calendar.ics", todaysMeeting());
        ASSERT_TRUE(s_server->start());
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    CalendarPageTest()
        : DesktopEnvironment("app.zelkai.CalendarPageTest",
              R"({"CFBundleIdentifier":"app.zelkai.CalendarPageTest","CFBundleDisplayName":"ZelkAI","CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}]})")
    {
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // Whether the store file comes to hold the text.
    static bool fileHolds(const std::string& path, const std::string& text)
    {
        return test::runMainLoopUntil([&] { return test::readFile(s_server->dataFolder() / path).find(text) != std::string::npos; }, 30s);
    }

    static test::PrivateDataServer* s_server;
};

test::PrivateDataServer* CalendarPageTest::s_server = nullptr;

TEST_F(CalendarPageTest, AnAppReadsTodaysMeetingAndAddsAnEventAndAReminder)
{
    app::installServices(environment);
    auto appId = *host::newAppOfKind("anything");
    host::ExperienceSettings(appId).setAppSetting("calendar", std::string("on"));
    host::ExperienceSettings(appId).setAppSetting("reminders", std::string("on"));
    auto* controller = host::AppControllers::shared().cachedController(appId);
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->pageReady(); }, 30s)) << "the page never became ready";
    auto& page = controller->webView().view();

    auto today = test::awaitedValueInPage(page, "zelk.calendar.events()");
    ASSERT_TRUE(today.is_array()) << today;
    ASSERT_EQ(today.size(), 1u) << today;
    EXPECT_EQ(today[0]["title"], "Sync");
    EXPECT_EQ(today[0]["calendar"], "Personal");
    EXPECT_EQ(today[0]["link"], "https://meet.google.com/abc-defg-hij");

    auto event = test::awaitedValueInPage(page, "zelk.calendar.add({ title: 'Demo', start: new Date(Date.UTC(2026, 9, 23, 9)) })");
    ASSERT_TRUE(event.contains("id") && event["id"].is_string()) << event;
    EXPECT_TRUE(fileHolds("calendar/system/calendar.ics", "UID:" + event["id"].get<std::string>()));
    EXPECT_TRUE(fileHolds("calendar/system/calendar.ics", "DTSTART:20261023T090000Z"));

    auto reminder = test::awaitedValueInPage(page, "zelk.reminders.add({ title: 'Milk', due: '2026-10-23' })");
    ASSERT_TRUE(reminder.contains("id") && reminder["id"].is_string()) << reminder;
    EXPECT_TRUE(fileHolds("tasks/system/tasks.ics", "UID:" + reminder["id"].get<std::string>()));
    EXPECT_TRUE(fileHolds("tasks/system/tasks.ics", "DUE:20261023T000000\r\n"));
}

} // namespace
