#pragma once

#include "core/CodePoints.h"
#include "platform/Accessibility.h"

#include <functional>
#include <map>
#include <vector>

namespace platform::fake {

// A control as the test describes it.
struct FakeControl {
    std::string role;
    bool editableText = false;
    bool singleLine = false;
    std::string busName = ":1.1";
    std::string path = "/org/a11y/atspi/accessible/1";
    // Counted by its characters (code points) when set.
    std::optional<std::string> text;
    std::optional<AccessibleElement::CharacterRange> selection;
    std::optional<long> caret;
    std::optional<Rect> frame;
    std::optional<Rect> windowFrame;
    // It refuses to select; it takes edits but its text stays as it was.
    bool refusesSelection = false;
    bool ignoresEdits = false;
    // It refuses to have its whole text set, and its next `insertsRefused` inserts.
    bool refusesSettingText = false;
    int insertsRefused = 0;
};

class FakeAccessibility;

// Reads and edits the test's control while it is focused in its program
// (the same bus name and path), else the copy taken when it was found.
class FakeAccessibleElement final : public AccessibleElement {
public:
    FakeAccessibleElement(FakeAccessibility& owner, FakeControl control)
        : m_owner(owner)
        , m_control(std::move(control))
    {
    }
    std::string roleName() const override { return control().role; }
    bool hasEditableText() const override { return control().editableText; }
    bool isSingleLine() const override { return control().singleLine; }
    std::string busName() const override { return m_control.busName; }
    std::string path() const override { return m_control.path; }
    std::optional<long> characterCount() const override
    {
        if (!control().text)
            return std::nullopt;
        return core::codePointCount(*control().text);
    }
    std::optional<std::string> text() const override { return control().text; }
    std::optional<CharacterRange> selection() const override { return control().selection; }
    std::optional<long> caretOffset() const override { return control().caret; }
    std::optional<Rect> frame() const override { return control().frame; }
    std::optional<Rect> windowFrame() const override { return control().windowFrame; }

    inline bool selectCharacters(long start, long end) override;
    inline bool deleteCharacters(long start, long end) override;
    inline bool insertText(long offset, const std::string& text) override;
    inline bool setTextContents(const std::string& text) override;

private:
    inline FakeControl& control() const;
    inline bool edit(const std::string& what, const std::function<void(FakeControl&)>& change);

    FakeAccessibility& m_owner;
    mutable FakeControl m_control;
};

// The focused control of each program, as the test sets it.
class FakeAccessibility final : public Accessibility {
public:
    std::unique_ptr<AccessibleElement> focusedElement(int processId) override
    {
        asked.push_back(processId);
        auto found = focused.find(processId);
        if (found == focused.end())
            return nullptr;
        return std::make_unique<FakeAccessibleElement>(*this, found->second);
    }
    bool watchTextChanges(TextChanged changed) override
    {
        watching = std::move(changed);
        return true;
    }
    // The bus tells that the control's text changed, as the program does
    // right after the change.
    void tellTextChanged(const FakeControl& control)
    {
        if (watching)
            watching(control.busName, control.path);
    }
    DesktopSwitch desktopSwitch() override { return desktop; }
    void turnOnDesktopSwitch() override
    {
        ++turnedOn;
        if (desktop == DesktopSwitch::Off && switchFollowsAtOnce)
            desktop = DesktopSwitch::On;
    }
    // The switch changes as the desktop tells it later (after a turn on, or another program's change).
    void changeDesktopSwitch(DesktopSwitch state)
    {
        desktop = state;
        if (onDesktopSwitchChange)
            onDesktopSwitchChange();
    }

    std::map<int, FakeControl> focused;
    // The process ids asked about, in order.
    std::vector<int> asked;
    // What other programs' controls were asked to do, in order: "select 1-3",
    // "delete 1-3", "insert 1 text"; a refused one ends in " (refused)".
    std::vector<std::string> edits;
    DesktopSwitch desktop = DesktopSwitch::On;
    int turnedOn = 0;
    // A turn on is seen at once, as if heard before anything asked; else
    // only with changeDesktopSwitch().
    bool switchFollowsAtOnce = true;

    // Told of text changes while set.
    TextChanged watching;
};

FakeControl& FakeAccessibleElement::control() const
{
    for (auto& [processId, control] : m_owner.focused)
        if (control.busName == m_control.busName && control.path == m_control.path)
            return control;
    return m_control;
}

bool FakeAccessibleElement::edit(const std::string& what, const std::function<void(FakeControl&)>& change)
{
    auto& live = control();
    bool refused = what.rfind("select", 0) == 0 ? live.refusesSelection : !live.editableText || !live.text;
    if (what.rfind("set ", 0) == 0)
        refused = refused || live.refusesSettingText;
    if (what.rfind("insert ", 0) == 0 && !refused && live.insertsRefused > 0) {
        --live.insertsRefused;
        refused = true;
    }
    m_owner.edits.push_back(refused ? what + " (refused)" : what);
    if (refused)
        return false;
    if (!live.ignoresEdits || what.rfind("select", 0) == 0)
        change(live);
    return true;
}

bool FakeAccessibleElement::selectCharacters(long start, long end)
{
    return edit("select " + std::to_string(start) + "-" + std::to_string(end), [&](FakeControl& control) {
        control.caret = end;
        control.selection = start == end ? std::nullopt : std::optional<CharacterRange>(CharacterRange { start, end });
    });
}

bool FakeAccessibleElement::deleteCharacters(long start, long end)
{
    return edit("delete " + std::to_string(start) + "-" + std::to_string(end), [&](FakeControl& control) {
        auto& text = *control.text;
        auto from = core::byteOfCodePoint(text, start);
        text.erase(from, core::byteOfCodePoint(text, end) - from);
        control.caret = start;
        control.selection.reset();
    });
}

bool FakeAccessibleElement::insertText(long offset, const std::string& inserted)
{
    return edit("insert " + std::to_string(offset) + " " + inserted, [&](FakeControl& control) {
        control.text->insert(core::byteOfCodePoint(*control.text, offset), inserted);
        control.caret = offset + core::codePointCount(inserted);
        control.selection.reset();
    });
}

bool FakeAccessibleElement::setTextContents(const std::string& text)
{
    return edit("set " + text, [&](FakeControl& control) {
        control.text = text;
        control.caret = core::codePointCount(text);
        control.selection.reset();
    });
}

} // namespace platform::fake
