#pragma once

#include "core/WeakPtr.h"
#include "mainwindow/OrvaneDialog.h"
#include "mainwindow/SidebarState.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform {
class MainWindow;
}

namespace mainwindow {

class ZelkAISidebar;

// The native side of the sidebar's spaces: the page's "spaces" messages, the
// dialogs that make, rename, fill and delete a space, and the usage events of
// what the person did. The changes are those of `SidebarSpaces`. Main thread only.
namespace SidebarSpacesUI {

using Entry = SidebarEntry;

// The destructive button of the delete confirmation.
inline constexpr const char* kDeleteAction = "Delete Space";

// One "spaces" message with the sidebar's entries as they were drawn. The
// dialogs cover `window` (none: no dialog); a change draws `sidebar` again
// while it exists, and is stored either way.
void handleSpacesMessage(const nlohmann::json& message, const std::vector<Entry>& entries, platform::MainWindow* window,
    core::WeakPtr<ZelkAISidebar> sidebar);

// The entries as a dialog's list, in the order they are drawn (loose ones,
// then space by space), the `marked` keys ticked. An entry of a space other
// than `current` says which one.
std::vector<OrvaneDialog::Choice> spaceChoices(const std::vector<Entry>& entries, const std::unordered_set<std::string>& marked,
    const std::optional<std::string>& current);

} // namespace SidebarSpacesUI

} // namespace mainwindow
