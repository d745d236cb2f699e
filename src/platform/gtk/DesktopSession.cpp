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

std::string DesktopSession::shortcutsLimit(PortalShortcuts portal)
{
    if (portal == PortalShortcuts::Offered)
        return "In this Wayland session key combinations work from every program through the desktop's shortcut settings, which "
               "may ask you to confirm them; double taps and holds work only while one of this program's windows is in front.";
    return "In this Wayland session shortcuts work only while one of this program's windows is in front: "
           "the desktop offers programs no shortcuts of their own.";
}

} // namespace platform::gtk
