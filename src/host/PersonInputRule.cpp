#include "host/PersonInputRule.h"

#include "host/HTMLExperienceWindowController.h"

#include <algorithm>

namespace host {

std::optional<std::string> refusalWithoutPerson(const HTMLExperienceWindowController& app, std::string_view action, core::Duration window)
{
    if (app.personActedWithin(std::min(window, kOnBehalfWindow)))
        return std::nullopt;
    return std::string(action) + " only works right after the person clicks or presses a key in the app, or opens it with its shortcut";
}

} // namespace host
