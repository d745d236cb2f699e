#pragma once

#include "platform/OtherWindows.h"
#include "platform/gtk/GtkScreens.h"

#include <optional>

typedef struct _XDisplay Display;

namespace platform::gtk {

// Through the window manager's _NET_ACTIVE_WINDOW and _NET_CLIENT_LIST_STACKING
// on X11, and the XTest extension for the keys. Elsewhere (Wayland) no window
// is known, none can be activated and no key is sent.
class X11OtherWindows final : public OtherWindows {
public:
    std::uint64_t activeWindow() const override;
    void activateWindow(std::uint64_t window) override;
    bool pressPasteKeys() override;
    std::vector<DesktopWindow> windowList() const override;
    std::vector<DesktopWindow> managedWindows() const override;
    // _NET_MOVERESIZE_WINDOW, as a pager asks.
    void moveWindow(std::uint64_t window, Rect frame) override;

    // A window's rectangle on the root window in pixels, with the window
    // manager's frame; none when it is not shown. X errors are the caller's to trap.
    static std::optional<GdkFrame> screenFrameOf(Display* display, std::uint64_t window);
};

} // namespace platform::gtk
