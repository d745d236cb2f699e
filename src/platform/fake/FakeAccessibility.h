#pragma once

#include "platform/Accessibility.h"

#include <map>
#include <vector>

namespace platform::fake {

// A control as the test describes it.
struct FakeControl {
    std::string role;
    bool editableText = false;
    std::string busName = ":1.1";
    std::string path = "/org/a11y/atspi/accessible/1";
    // Counted by its characters (code points) when set.
    std::optional<std::string> text;
    std::optional<AccessibleElement::CharacterRange> selection;
    std::optional<long> caret;
    std::optional<Rect> frame;
    std::optional<Rect> windowFrame;
};

class FakeAccessibleElement final : public AccessibleElement {
public:
    explicit FakeAccessibleElement(FakeControl control)
        : m_control(std::move(control))
    {
    }
    std::string roleName() const override { return m_control.role; }
    bool hasEditableText() const override { return m_control.editableText; }
    std::string busName() const override { return m_control.busName; }
    std::string path() const override { return m_control.path; }
    std::optional<long> characterCount() const override
    {
        if (!m_control.text)
            return std::nullopt;
        long count = 0;
        for (unsigned char byte : *m_control.text)
            count += (byte & 0xC0) != 0x80;
        return count;
    }
    std::optional<std::string> text() const override { return m_control.text; }
    std::optional<CharacterRange> selection() const override { return m_control.selection; }
    std::optional<long> caretOffset() const override { return m_control.caret; }
    std::optional<Rect> frame() const override { return m_control.frame; }
    std::optional<Rect> windowFrame() const override { return m_control.windowFrame; }

private:
    FakeControl m_control;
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
        return std::make_unique<FakeAccessibleElement>(found->second);
    }

    std::map<int, FakeControl> focused;
    // The process ids asked about, in order.
    std::vector<int> asked;
};

} // namespace platform::fake
