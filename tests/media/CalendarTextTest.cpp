#include "media/ColorHex.h"
#include "media/MeetingLink.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

TEST(ColorHexTest, WritesEachChannelCutTowardZero)
{
    struct Case {
        std::optional<platform::CalendarColor> color;
        const char* expected;
    };
    double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& c : std::vector<Case> {
             { std::nullopt, "#888888" },
             { platform::CalendarColor { 1, 0, 0 }, "#ff0000" },
             { platform::CalendarColor { 0.5, 0.5, 0.5 }, "#7f7f7f" },
             { platform::CalendarColor { 0.2, 0.396, 0.643 }, "#3364a3" },
             { platform::CalendarColor { 0.999, 0.0039, 1 }, "#fe00ff" },
             // Out of range: held to 0…1, never nine digits or a minus sign.
             { platform::CalendarColor { 1.5, -0.25, 2 }, "#ff00ff" },
             { platform::CalendarColor { nan, 0, 0 }, "#888888" },
         }) {
        EXPECT_EQ(media::colorHex(c.color), c.expected);
    }
}

TEST(MeetingLinkTest, FindsTheFirstCallAddress)
{
    struct Case {
        const char* url;
        const char* location;
        const char* notes;
        const char* expected;
    };
    for (const auto& c : std::vector<Case> {
             { "https://us02web.zoom.us/j/123?pwd=abc", "", "", "https://us02web.zoom.us/j/123?pwd=abc" },
             { "", "", "Join: https://meet.google.com/abc-defg-hij.", "https://meet.google.com/abc-defg-hij." },
             { "", "", "(https://teams.microsoft.com/l/meetup-join/19%3a) next", "https://teams.microsoft.com/l/meetup-join/19%3a" },
             { "", "", "call https://teams.live.com/meet/9384, ok", "https://teams.live.com/meet/9384," },
             { "", "", "<https://app.slack.com/huddle/T01/C02>", "https://app.slack.com/huddle/T01/C02" },
             { "", "", "'https://acme.my.webex.com/meet/ann' x", "https://acme.my.webex.com/meet/ann" },
             { "", "", "https://acme-eu.webex.com/x]y", "https://acme-eu.webex.com/x" },
             { "", "", "HTTPS://US02WEB.ZOOM.US/J/9", "HTTPS://US02WEB.ZOOM.US/J/9" },
             { "", "", "\"http://zoom.us/j/1\"", "http://zoom.us/j/1" },
             // A host without the scheme, a service not in the list, a slack
             // address that is not a huddle.
             { "", "", "zoom.us/j/1 and https://example.com/zoom.us", "" },
             { "", "", "https://app.slack.com/client/T01", "" },
             // The event's own address wins, then the location, then the notes.
             { "https://teams.microsoft.com/l/1", "https://zoom.us/j/2", "https://zoom.us/j/3", "https://teams.microsoft.com/l/1" },
             { "https://example.com/agenda", "Room 4, https://zoom.us/j/2", "https://meet.google.com/x", "https://zoom.us/j/2" },
             { "", "", "", "" },
         }) {
        EXPECT_EQ(media::meetingLink(c.url, c.location, c.notes), c.expected) << c.url << "|" << c.location << "|" << c.notes;
    }
}

} // namespace
