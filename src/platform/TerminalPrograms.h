#pragma once

#include <string>
#include <vector>

namespace platform {

// The keys that paste the clipboard into a window.
enum class PasteKeys {
    ControlV,
    // Terminals, where Ctrl+V is a control character.
    ControlShiftV,
    // The oldest X terminals, which paste the primary selection with it.
    ShiftInsert,
};

// Which windows are terminals, and the keys each pastes with: a window is a
// terminal when its desktop entry's categories name a terminal emulator, or
// its window class is one of the known terminals.
class TerminalPrograms {
public:
    // `windowClass` is WM_CLASS, instance then class; `categories` those of
    // the desktop entry found for the window (none when none was).
    static PasteKeys pasteKeysFor(const std::vector<std::string>& windowClass, const std::vector<std::string>& categories);
    static bool isTerminal(const std::vector<std::string>& windowClass, const std::vector<std::string>& categories)
    {
        return pasteKeysFor(windowClass, categories) != PasteKeys::ControlV;
    }
};

} // namespace platform
