#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace platform {
struct Platform;
struct RunningApplication;
class AccessibleElement;
}

namespace sys {

// The control the person is typing in, in the program in front, read over
// the accessibility bus and described with the page API's role words.
class FocusedElement {
public:
    FocusedElement() = delete;

    // The page's word for a role of the bus: "AXTextField" for "entry",
    // "AXTextArea" for "text" and "paragraph", …; a role without a word of
    // its own keeps the bus's name.
    static std::string roleWord(const std::string& roleName);
    // The same for a control: one-line "text" (GTK 3's entries) is "AXTextField".
    static std::string roleWordOf(const platform::AccessibleElement& element);
    // "AXTextField", "AXTextArea", "AXComboBox" and "AXSearchField".
    static bool isTextEntryRole(const std::string& word);
    // A text-entry role, or editable text outside web areas and sliders.
    static bool isEditable(const platform::AccessibleElement& element);

    // The program's control that has the keyboard; none for this program,
    // which is never read over the bus.
    static std::unique_ptr<platform::AccessibleElement> focusedElement(platform::Platform& platform,
        const platform::RunningApplication& program);
    // {app, bundleId, role, editable, secure} of the program in front; what
    // can't be read stays null or false.
    static nlohmann::json focusedElementRecord(platform::Platform& platform);
    // The record a builder test is answered with: a text field of TextEdit's.
    static nlohmann::json madeUpRecord();
};

} // namespace sys
