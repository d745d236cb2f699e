#include "platform/gtk/DesktopSession.h"

#include <gtest/gtest.h>

namespace {

using platform::gtk::DesktopSession;

TEST(DesktopSessionTest, TheSessionKindComesFromItsTypeElseFromAWaylandDisplay)
{
    using Kind = DesktopSession::Kind;
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        Kind kind;
    };
    for (const auto& c : { Case { nullptr, nullptr, Kind::X11 }, Case { "wayland", nullptr, Kind::Wayland },
             Case { "wayland", "", Kind::Wayland }, Case { nullptr, "wayland-1", Kind::Wayland }, Case { "", "wayland-0", Kind::Wayland },
             Case { "tty", "wayland-0", Kind::Wayland }, Case { nullptr, "", Kind::X11 }, Case { "tty", nullptr, Kind::X11 },
             // An X11 session that has a nested compositor's socket around is still X11.
             Case { "x11", "wayland-0", Kind::X11 } }) {
        SCOPED_TRACE(std::string(c.sessionType ? c.sessionType : "(none)") + " / " + (c.waylandDisplay ? c.waylandDisplay : "(none)"));
        EXPECT_EQ(DesktopSession::kindOf(c.sessionType, c.waylandDisplay), c.kind);
    }
}

} // namespace
