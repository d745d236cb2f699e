#pragma once

#include <cstdint>

namespace platform {

// The windows of the desktop as a whole, other programs' included: which one
// has the keyboard, handing the keyboard to one, and pressing the paste keys
// into it. Windows are named by the desktop's window numbers.
class OtherWindows {
public:
    virtual ~OtherWindows() = default;

    // The window that has the keyboard; 0 when the desktop names none.
    virtual std::uint64_t activeWindow() const = 0;
    // Asks the window manager to raise the window and give it the keyboard;
    // it does so later, or not at all.
    virtual void activateWindow(std::uint64_t window) = 0;
    // Presses and releases Ctrl+V for whatever has the keyboard; false when
    // the desktop doesn't let the program send keys.
    virtual bool pressPasteKeys() = 0;
};

} // namespace platform
