#include "platform/gtk/DesktopSession.h"

#include <cstdlib>
#include <string_view>

namespace platform::gtk {

DesktopSession::Kind DesktopSession::kindOf(const char* sessionType, const char* waylandDisplay)
{
    // A session that says it is X11 wins over a stray WAYLAND_DISPLAY.
    std::string_view type = sessionType ? sessionType : "";
    if (type == "wayland")
        return Kind::Wayland;
    if (type == "x11")
        return Kind::X11;
    return waylandDisplay && *waylandDisplay ? Kind::Wayland : Kind::X11;
}

DesktopSession::Kind DesktopSession::current()
{
    return kindOf(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"));
}

std::string DesktopSession::otherProgramsRefusal()
{
    return "this is a Wayland session, where the desktop lets no program read or control other programs' windows; "
           "an X11 session allows it";
}

std::string DesktopSession::shortcutsLimit()
{
    return "In this Wayland session shortcuts work only while one of this program's windows (or an X11 program) is in front.";
}

} // namespace platform::gtk
