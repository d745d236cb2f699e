#pragma once

#include <string>

namespace platform::gtk {

// The kind of graphical session the program runs in. It always draws through
// X11; in a Wayland session that is XWayland, which shows it only the few X11
// programs and lets it read or drive none of the others.
class DesktopSession {
public:
    enum class Kind { X11, Wayland };

    // From the environment the program was started in.
    static Kind current();
    static bool isWayland() { return current() == Kind::Wayland; }
    // `XDG_SESSION_TYPE` and `WAYLAND_DISPLAY` (either may be null).
    static Kind kindOf(const char* sessionType, const char* waylandDisplay);

    // Why other programs can't be read or driven here.
    static std::string otherProgramsRefusal();
    // Where the program's own shortcuts reach it when the desktop grabs no
    // keys for it: key combinations from everywhere through the desktop
    // portal's shortcuts when it has them, else only in front.
    enum class PortalShortcuts { Offered, Missing };
    static std::string shortcutsLimit(PortalShortcuts portal);
};

} // namespace platform::gtk
