#include "system/FocusedElement.h"

#include "core/Identity.h"
#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <map>
#include <unistd.h>

namespace sys {

std::string FocusedElement::roleWord(const std::string& roleName)
{
    static const std::map<std::string, std::string> words {
        { "entry", "AXTextField" },
        { "password text", "AXTextField" },
        { "text", "AXTextArea" },
        { "paragraph", "AXTextArea" },
        { "combo box", "AXComboBox" },
        { "document web", "AXWebArea" },
        { "slider", "AXSlider" },
        { "check box", "AXCheckBox" },
        { "radio button", "AXRadioButton" },
        { "push button menu", "AXPopUpButton" },
    };
    auto word = words.find(roleName);
    return word == words.end() ? roleName : word->second;
}

std::string FocusedElement::roleWordOf(const platform::AccessibleElement& element)
{
    auto roleName = element.roleName();
    if (roleName == "text" && element.isSingleLine())
        return "AXTextField";
    return roleWord(roleName);
}

bool FocusedElement::isTextEntryRole(const std::string& word)
{
    return word == "AXTextField" || word == "AXTextArea" || word == "AXComboBox" || word == "AXSearchField";
}

bool FocusedElement::isEditable(const platform::AccessibleElement& element)
{
    auto word = roleWordOf(element);
    return isTextEntryRole(word) || (element.hasEditableText() && word != "AXWebArea" && word != "AXSlider");
}

std::unique_ptr<platform::AccessibleElement> FocusedElement::focusedElement(platform::Platform& platform,
    const platform::RunningApplication& program)
{
    // A call over the bus into this very process would wait on its own main loop.
    if (program.isThisProgram || program.processId == getpid())
        return nullptr;
    return platform.accessibility().focusedElement(program.processId);
}

nlohmann::json FocusedElement::focusedElementRecord(platform::Platform& platform)
{
    nlohmann::json record { { "app", nullptr }, { "bundleId", nullptr }, { "role", nullptr }, { "editable", false }, { "secure", false } };
    auto front = platform.application().frontmostApplication();
    if (!front)
        return record;
    if (front->isThisProgram) {
        record["app"] = core::Identity::shared().appDisplayName();
        record["bundleId"] = core::Identity::shared().bundleIdentifier();
    }
    if (front->localizedName)
        record["app"] = *front->localizedName;
    if (front->bundleIdentifier)
        record["bundleId"] = *front->bundleIdentifier;
    auto element = focusedElement(platform, *front);
    if (!element)
        return record;
    auto roleName = element->roleName();
    record["role"] = roleWordOf(*element);
    record["editable"] = isEditable(*element);
    record["secure"] = roleName == "password text";
    return record;
}

nlohmann::json FocusedElement::madeUpRecord()
{
    return { { "app", "TextEdit" }, { "bundleId", "com.apple.TextEdit" }, { "role", "AXTextField" }, { "editable", true }, { "secure", false } };
}

} // namespace sys
