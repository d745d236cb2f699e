#pragma once

#include "platform/TerminalPrograms.h"
#include "platform/Window.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// One window of the desktop's window list.
struct DesktopWindow {
    std::uint64_t id = 0; // its window number
    std::string app; // the program's name; empty when unknown
    std::string title; // empty when it has none
    // With the window manager's frame, in the coordinates of window frames.
    Rect frame;
    // An ordinary window of a program (not a dock, a menu or the desktop).
    bool normal = true;
    // The process that made it; 0 when the window names none.
    int processId = 0;
    // Minimised (the window manager keeps it hidden).
    bool minimized = false;
    bool operator==(const DesktopWindow&) const = default;
};

// The windows of the desktop as a whole, other programs' included: the list
// of those on screen, which one has the keyboard, handing the keyboard to one,
// and pressing the paste keys into it. Windows are named by the desktop's
// window numbers.
class OtherWindows {
public:
    virtual ~OtherWindows() = default;

    // The window that has the keyboard; 0 when the desktop names none.
    virtual std::uint64_t activeWindow() const = 0;
    // Asks the window manager to raise the window and give it the keyboard;
    // it does so later, or not at all.
    virtual void activateWindow(std::uint64_t window) = 0;
    // The keys that paste into the window: a terminal's own, else Ctrl+V.
    virtual PasteKeys pasteKeysOf(std::uint64_t window) const = 0;
    // Presses and releases the paste keys for whatever has the keyboard;
    // false when the desktop doesn't let the program send keys.
    virtual bool pressPasteKeys(PasteKeys keys) = 0;
    // How typing into another program ended.
    enum class Typed {
        All,
        // Another program came in front: what was left is not typed.
        NotInFront,
        // The desktop takes no key presses from the program.
        Refused,
    };
    // Types the pieces (UTF-8), one key press for each character, for the
    // window that has the keyboard, pausing after each piece; before each the
    // window in front must be one of the process's. No pieces: one press of
    // BackSpace. Runs off the main thread; `done` comes on the main loop.
    virtual void typePieces(int processId, std::vector<std::string> pieces, std::chrono::milliseconds pause,
        std::function<void(Typed)> done)
        = 0;
    // The windows shown on the current workspace, front to back (minimised
    // ones left out), this program's own included.
    virtual std::vector<DesktopWindow> windowList() const = 0;
    // Every window the window manager manages, front to back, minimised ones
    // and those of other workspaces included.
    virtual std::vector<DesktopWindow> managedWindows() const = 0;
    // Asks the window manager to move and size the window so that its frame
    // (decorations included) covers `frame`; it may refuse or adjust it.
    virtual void moveWindow(std::uint64_t window, Rect frame) = 0;
};

} // namespace platform
