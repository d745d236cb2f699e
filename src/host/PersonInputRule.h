#pragma once

#include "core/EventLoop.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace host {

class HTMLExperienceWindowController;

// A page reaches the clipboard, other programs and their windows only on the
// person's behalf: right after their own click or key in the app, or the
// shortcut that summoned it, and never during a builder test. The window is
// long enough for a page that first asks for the words it pastes.
inline constexpr core::Duration kOnBehalfWindow = std::chrono::seconds(5);

// Nothing when the person acted within the window (a caller may ask for a
// shorter one), else the sentence that refuses `action`.
std::optional<std::string> refusalWithoutPerson(const HTMLExperienceWindowController& app, std::string_view action,
    core::Duration window = kOnBehalfWindow);

} // namespace host
