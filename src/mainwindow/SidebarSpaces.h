#pragma once

#include "mainwindow/SidebarState.h"

#include <string>
#include <vector>

namespace mainwindow {

// The person's arrangement of the sidebar's entries: the keys shown loose
// under "Your apps" and the named spaces holding the others.
struct SidebarSpaces {
    struct Space {
        std::string id;
        std::string name;
        bool folded = false;
        std::vector<std::string> items;
    };
    std::vector<std::string> loose;
    std::vector<Space> spaces;
};

// The arrangement of exactly these keys, given in the sidebar's order.
// FIXME: no spaces are stored yet, so every key is loose, in the given order.
SidebarSpaces arrangeSidebarSpaces(const std::vector<std::string>& keys);

// A "spaces" message of the page with the sidebar's entries.
// FIXME: the stored spaces and their dialogs don't exist yet: the op is logged and ignored.
void handleSpacesAction(const nlohmann::json& body, const std::vector<SidebarEntry>& entries);

} // namespace mainwindow
