#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace mainwindow {

// The row of small tiles that shows how an app works, one per step of its
// flow ({"id": "file_added", "kind": "trigger"}).

// A desktop program's icon as a PNG data URL, for the program's name and a
// size in points; none when no such program or icon is found.
using ProgramIconLookup = std::function<std::optional<std::string>(const std::string& name, int points)>;
// Icon name → SVG text.
using IconDrawings = std::map<std::string, std::string>;

// The program shown for a step id, when the step stands for a program.
std::optional<std::string> flowStepProgram(const std::string& stepId);
// The icon name of a step id; "circle-dot" for an id of no icon.
std::string flowStepIcon(const std::string& stepId);
// The drawings the tiles use: every icon of the step table, "circle-dot"
// and "arrow-right", as far as the icon set has them.
IconDrawings flowIconDrawings();

// One tile: "kind", "label" (the id with spaces for underscores), and either
// "image" (the program's icon at 28 points) or "icon" with its "svg".
nlohmann::json flowStepTile(const nlohmann::json& step, const ProgramIconLookup& programIcon, const IconDrawings& drawings);
// The tiles of a flow list; anything but a list of objects gives none.
nlohmann::json flowTiles(const nlohmann::json& flow, const ProgramIconLookup& programIcon, const IconDrawings& drawings);

} // namespace mainwindow
