#pragma once

#include "platform/OtherWindows.h"

namespace platform::gtk {

// Through the window manager's _NET_ACTIVE_WINDOW on X11, and the XTest
// extension for the keys. Elsewhere (Wayland) no window is known, none can
// be activated and no key is sent.
class X11OtherWindows final : public OtherWindows {
public:
    std::uint64_t activeWindow() const override;
    void activateWindow(std::uint64_t window) override;
    bool pressPasteKeys() override;
};

} // namespace platform::gtk
