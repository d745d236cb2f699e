#include "mainwindow/SidebarSpaces.h"

#include "core/Log.h"

namespace mainwindow {

SidebarSpaces arrangeSidebarSpaces(const std::vector<std::string>& keys)
{
    return { .loose = keys, .spaces = {} };
}

void handleSpacesAction(const nlohmann::json& body, const std::vector<SidebarEntry>& entries)
{
    auto op = body.find("op");
    std::string name = op != body.end() && op->is_string() ? op->get<std::string>() : "?";
    core::logLine("The sidebar's spaces op \"" + name + "\" is ignored for its " + std::to_string(entries.size())
        + " entries: spaces are not kept yet");
}

} // namespace mainwindow
