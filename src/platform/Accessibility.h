#pragma once

#include "platform/Window.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// A control of another program as the desktop's accessibility bus shows it.
// Every read asks that program and waits a bounded time for its answer; what
// it can't answer is none (or empty, or false).
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    // The bus's name of its role ("entry", "password text", "push button",
    // "document web", …); empty when it can't be read.
    virtual std::string roleName() const = 0;
    // Its text is one line (GTK 3's entries have the role "text" and this state).
    virtual bool isSingleLine() const = 0;
    // It takes typed and pasted text (the bus's editable-text interface).
    virtual bool hasEditableText() const = 0;
    // Where it lives on the bus: its program's bus name and its own path.
    // Two reads of one control give the same pair.
    virtual std::string busName() const = 0;
    virtual std::string path() const = 0;

    // Its text, counted in characters (code points, as the bus counts):
    // how many there are, and all of them.
    virtual std::optional<long> characterCount() const = 0;
    virtual std::optional<std::string> text() const = 0;
    // The first selected range [start, end) in characters; none when nothing
    // is selected or it can't be read.
    struct CharacterRange {
        long start = 0, end = 0;
        bool operator==(const CharacterRange&) const = default;
    };
    virtual std::optional<CharacterRange> selection() const = 0;
    // Where the caret stands, in characters.
    virtual std::optional<long> caretOffset() const = 0;

    // Its box on the screen, and that of the window holding it, in the
    // coordinates of window frames.
    virtual std::optional<Rect> frame() const = 0;
    virtual std::optional<Rect> windowFrame() const = 0;

    // Selects the characters [start, end); equal ends put the caret there.
    // False when the program refuses.
    virtual bool selectCharacters(long start, long end) = 0;
    // Its editable text: removes the characters [start, end), inserts a text
    // at a character offset. False when it has none or the program refuses.
    virtual bool deleteCharacters(long start, long end) = 0;
    virtual bool insertText(long offset, const std::string& text) = 0;
    // Its editable text becomes `text` in one call. False as above.
    virtual bool setTextContents(const std::string& text) = 0;
};

// Other programs' controls, read over the desktop's accessibility bus.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The control that has the keyboard in the program with this process id;
    // none when it has none, isn't on the bus or doesn't answer in time.
    virtual std::unique_ptr<AccessibleElement> focusedElement(int processId) = 0;

    // The desktop-wide accessibility switch, which some programs (Chromium
    // and its kin) wait for before they show their controls on the bus; Qt 5
    // looks at it only when it starts, and on X11 joins the bus whatever it
    // says. As last heard, without waiting: Unknown until the bus has answered.
    enum class DesktopSwitch { Unknown, On, Off, NoBus };
    virtual DesktopSwitch desktopSwitch() = 0;
    // Turns the switch on; programs that wait for it join the bus soon after.
    virtual void turnOnDesktopSwitch() = 0;

    // Runs on the main loop when the switch as last heard has changed.
    std::function<void()> onDesktopSwitchChange;

    // Calls `changed` on the main loop as soon as the bus tells that the text
    // of a control of any program changed, with the control's bus name and
    // path; an empty function stops it. False when the bus tells no changes.
    using TextChanged = std::function<void(const std::string& busName, const std::string& path)>;
    virtual bool watchTextChanges(TextChanged changed) = 0;
};

} // namespace platform
