#include "platform/TerminalPrograms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::PasteKeys;
using platform::TerminalPrograms;

TEST(TerminalProgramsTest, TerminalsPasteWithTheirOwnKeys)
{
    struct Case {
        const char* name;
        std::vector<std::string> windowClass;
        std::vector<std::string> categories;
        PasteKeys keys;
    };
    const std::vector<Case> cases {
        { "an editor", { "mousepad", "Mousepad" }, { "GTK", "Utility", "TextEditor" }, PasteKeys::ControlV },
        { "a window without class or entry", {}, {}, PasteKeys::ControlV },
        { "xterm pastes its selection", { "xterm", "XTerm" }, { "System", "TerminalEmulator" }, PasteKeys::ShiftInsert },
        { "uxterm", { "xterm", "UXTerm" }, {}, PasteKeys::ShiftInsert },
        { "urxvt", { "urxvt", "URxvt" }, {}, PasteKeys::ShiftInsert },
        { "GNOME Terminal by its class", { "gnome-terminal-server", "Gnome-terminal" }, {}, PasteKeys::ControlShiftV },
        { "Konsole", { "konsole", "konsole" }, {}, PasteKeys::ControlShiftV },
        { "foot", { "foot", "foot" }, {}, PasteKeys::ControlShiftV },
        { "kitty", { "kitty", "kitty" }, {}, PasteKeys::ControlShiftV },
        { "Alacritty", { "Alacritty", "Alacritty" }, {}, PasteKeys::ControlShiftV },
        { "Tilix", { "tilix", "Tilix" }, {}, PasteKeys::ControlShiftV },
        { "Terminator", { "terminator", "Terminator" }, {}, PasteKeys::ControlShiftV },
        { "Xfce's terminal", { "xfce4-terminal", "Xfce4-terminal" }, {}, PasteKeys::ControlShiftV },
        { "LXTerminal", { "lxterminal", "Lxterminal" }, {}, PasteKeys::ControlShiftV },
        { "an unknown terminal by its entry", { "someterm", "SomeTerm" }, { "GTK", "System", "TerminalEmulator" },
            PasteKeys::ControlShiftV },
        { "a category only contains the word", { "notes", "Notes" }, { "TerminalEmulatorTools" }, PasteKeys::ControlV },
        { "a class only begins with a terminal's name", { "xterminal-notes", "Footnotes" }, {}, PasteKeys::ControlV },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalPrograms::pasteKeysFor(c.windowClass, c.categories), c.keys);
        EXPECT_EQ(TerminalPrograms::isTerminal(c.windowClass, c.categories), c.keys != PasteKeys::ControlV);
    }
}

} // namespace
