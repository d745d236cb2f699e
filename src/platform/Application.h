#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class ActivationPolicy {
    Regular, // shows in the taskbar
    Accessory, // tray only
};

// A program that has windows on the desktop.
struct RunningApplication {
    int processId = 0;
    bool isThisProgram = false;
    // Its desktop entry's id (without ".desktop"), when one is found for it.
    std::optional<std::string> bundleIdentifier;
    // Its desktop entry's name, else the class of its window.
    std::optional<std::string> localizedName;
    // The desktop's number of its window that had the keyboard; 0 when unknown.
    std::uint64_t window = 0;
    bool operator==(const RunningApplication&) const = default;
};

// The running program as the desktop sees it.
class Application {
public:
    virtual ~Application() = default;

    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    virtual ActivationPolicy activationPolicy() const = 0;
    // Ends the main loop; the process then exits.
    virtual void terminate() = 0;
    // Whether the desktop lets the program read other apps' windows and send
    // them keys (X11 does not gate this).
    virtual bool isAccessibilityTrusted() const = 0;
    // Why the desktop doesn't let the program read or drive other programs,
    // a sentence for the person; empty where it does.
    virtual std::string otherProgramsRefusal() const = 0;
    // Where the program's own shortcuts work from when the desktop hands
    // them over only while some windows are in front, a sentence; empty
    // where they work from any program.
    virtual std::string shortcutsLimit() const = 0;
    // Where the pointer is on the screen, in the coordinates of window frames.
    virtual Point pointerLocation() const = 0;

    // The window of this program that has the keyboard, if any.
    virtual Window* keyWindow() const = 0;
    // A window of this program has the keyboard.
    virtual bool isActive() const = 0;
    // Gives the keyboard back to this program's key window, whatever program has it now.
    virtual void activateIgnoringOtherApps() = 0;
    // The program whose window has the keyboard; none when no window has it.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;

    // Set by the delegate: the person opened the program again while it ran.
    std::function<void()> onReopen;
    // Set by the delegate: links of the program's scheme handed to it.
    std::function<void(const std::vector<std::string>& urls)> onOpenURLs;
    // Set by the delegate: Ctrl+Q pressed in one of the program's windows and
    // kept by no monitor of it (the desktop's quit key).
    std::function<void()> onQuitKey;
};

} // namespace platform
