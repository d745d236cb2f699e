#include "mainwindow/FlowTiles.h"

#include "host/IconSet.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace mainwindow {

namespace {

using nlohmann::json;

constexpr const char* kDefaultIcon = "circle-dot";
constexpr const char* kArrowIcon = "arrow-right";
// The size of a program's icon on a tile, in points.
constexpr int kTileIconPoints = 28;

using Row = std::pair<std::string_view, std::string_view>;

// Steps that stand for a desktop program, looked up by the program's name.
constexpr std::array<Row, 17> kPrograms = { {
    { "calendar", "Calendar" },
    { "mail", "Mail" },
    { "notes_app", "Notes" },
    { "reminders", "Reminders" },
    { "messages", "Messages" },
    { "safari", "Safari" },
    { "chrome", "Google Chrome" },
    { "slack", "Slack" },
    { "zoom", "Zoom" },
    { "teams", "Microsoft Teams" },
    { "outlook", "Microsoft Outlook" },
    { "notion", "Notion" },
    { "figma", "Figma" },
    { "finder", "File manager" },
    { "music", "Music" },
    { "photos", "Photos" },
    { "spotify", "Spotify" },
} };

constexpr std::array<Row, 21> kIcons = { {
    { "schedule", "clock" },
    { "call_started", "phone" },
    { "screenshot_taken", "camera" },
    { "shortcut", "keyboard" },
    { "file_added", "file-plus" },
    { "microphone", "mic" },
    { "files", "folder" },
    { "clipboard", "clipboard" },
    { "screen", "monitor" },
    { "camera", "camera" },
    { "location", "map-pin" },
    { "ai", "sparkles" },
    { "ocr", "scan-text" },
    { "transcription", "audio-lines" },
    { "notification", "bell" },
    { "paste", "clipboard-paste" },
    { "notes", "notebook-pen" },
    { "web", "globe" },
    { "email", "mail" },
    { "pdf", "file-text" },
    { "speech", "volume-2" },
} };

template<size_t N>
std::optional<std::string_view> lookUp(const std::array<Row, N>& table, const std::string& key)
{
    auto found = std::find_if(table.begin(), table.end(), [&](const Row& row) { return row.first == key; });
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

std::string stringMember(const json& step, const char* key)
{
    auto value = step.find(key);
    return value != step.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// A step is an object of texts only.
bool isStep(const json& step)
{
    return step.is_object() && std::all_of(step.begin(), step.end(), [](const json& value) { return value.is_string(); });
}

} // namespace

std::optional<std::string> flowStepProgram(const std::string& stepId)
{
    if (auto program = lookUp(kPrograms, stepId))
        return std::string(*program);
    return std::nullopt;
}

std::string flowStepIcon(const std::string& stepId)
{
    return std::string(lookUp(kIcons, stepId).value_or(kDefaultIcon));
}

IconDrawings flowIconDrawings()
{
    std::vector<std::string> names { kDefaultIcon, kArrowIcon };
    for (const auto& [id, icon] : kIcons)
        names.emplace_back(icon);
    return host::IconSet::shared().iconSVG(names);
}

json flowStepTile(const json& step, const ProgramIconLookup& programIcon, const IconDrawings& drawings)
{
    auto id = stringMember(step, "id");
    auto label = id;
    std::replace(label.begin(), label.end(), '_', ' ');
    json tile { { "kind", stringMember(step, "kind") }, { "label", label } };
    if (auto program = flowStepProgram(id); program && programIcon) {
        if (auto image = programIcon(*program, kTileIconPoints)) {
            tile["image"] = *image;
            return tile;
        }
    }
    auto icon = flowStepIcon(id);
    tile["icon"] = icon;
    auto svg = drawings.find(icon);
    if (svg == drawings.end())
        svg = drawings.find(kDefaultIcon);
    tile["svg"] = svg != drawings.end() ? svg->second : std::string();
    return tile;
}

json flowTiles(const json& flow, const ProgramIconLookup& programIcon, const IconDrawings& drawings)
{
    auto tiles = json::array();
    if (!flow.is_array() || !std::all_of(flow.begin(), flow.end(), isStep))
        return tiles;
    for (const auto& step : flow)
        tiles.push_back(flowStepTile(step, programIcon, drawings));
    return tiles;
}

} // namespace mainwindow
