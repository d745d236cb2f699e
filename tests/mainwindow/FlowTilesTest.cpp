#include "mainwindow/FlowTiles.h"

#include <gtest/gtest.h>

namespace {

using mainwindow::flowStepTile;
using mainwindow::flowTiles;
using nlohmann::json;

const mainwindow::IconDrawings kDrawings { { "file-plus", "<file-plus/>" }, { "circle-dot", "<circle-dot/>" } };

// Only the calendar has an icon; every program asked for is noted.
struct Programs {
    std::optional<std::string> operator()(const std::string& name, int points)
    {
        asked.push_back(name + "@" + std::to_string(points));
        if (name == "Calendar" && calendarFound)
            return "data:image/png;base64,Q0FM";
        return std::nullopt;
    }
    bool calendarFound = true;
    std::vector<std::string> asked;
};

TEST(FlowTilesTest, EachStepBecomesAnImageOrAnIconWithItsDrawing)
{
    struct Case {
        std::string name;
        json step;
        bool calendarFound;
        json tile;
    };
    const std::vector<Case> cases = {
        { "a step of the icon table", { { "id", "file_added" }, { "kind", "trigger" } }, true,
            { { "kind", "trigger" }, { "label", "file added" }, { "icon", "file-plus" }, { "svg", "<file-plus/>" } } },
        { "a program whose icon is found", { { "id", "calendar" } }, true,
            { { "kind", "" }, { "label", "calendar" }, { "image", "data:image/png;base64,Q0FM" } } },
        { "a program whose icon is not found", { { "id", "calendar" } }, false,
            { { "kind", "" }, { "label", "calendar" }, { "icon", "circle-dot" }, { "svg", "<circle-dot/>" } } },
        { "an id of neither table", { { "id", "tea_time" }, { "kind", "output" } }, true,
            { { "kind", "output" }, { "label", "tea time" }, { "icon", "circle-dot" }, { "svg", "<circle-dot/>" } } },
        { "a step without an id", { { "kind", "process" } }, true,
            { { "kind", "process" }, { "label", "" }, { "icon", "circle-dot" }, { "svg", "<circle-dot/>" } } },
        // An icon the drawings lack takes the default's drawing.
        { "an icon without a drawing", { { "id", "schedule" } }, true,
            { { "kind", "" }, { "label", "schedule" }, { "icon", "clock" }, { "svg", "<circle-dot/>" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Programs programs;
        programs.calendarFound = c.calendarFound;
        EXPECT_EQ(flowStepTile(c.step, std::ref(programs), kDrawings), c.tile);
    }
    EXPECT_EQ(flowStepTile({ { "id", "web" } }, Programs(), {}), json({ { "kind", "" }, { "label", "web" }, { "icon", "globe" }, { "svg", "" } }));
}

TEST(FlowTilesTest, ProgramsAreAskedByNameAtTileSize)
{
    Programs programs;
    auto tiles = flowTiles(json::array({ { { "id", "zoom" } }, { { "id", "notes_app" } }, { { "id", "notes" } } }), std::ref(programs), kDrawings);
    EXPECT_EQ(programs.asked, (std::vector<std::string> { "Zoom@28", "Notes@28" }));
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[2]["icon"], "notebook-pen");
}

TEST(FlowTilesTest, OnlyAListOfTextObjectsMakesTiles)
{
    Programs programs;
    for (const auto& flow : { json(nullptr), json("schedule"), json::array({ { { "id", "ai" } }, "ai" }),
             json::array({ { { "id", "ai" }, { "kind", 2 } } }) })
        EXPECT_EQ(flowTiles(flow, std::ref(programs), kDrawings), json::array()) << flow.dump();
    EXPECT_EQ(flowTiles(json::array(), std::ref(programs), kDrawings), json::array());
    EXPECT_EQ(flowTiles(json::array({ { { "id", "ai" } } }), std::ref(programs), kDrawings).size(), 1u);
}

TEST(FlowTilesTest, TheDrawingsHoldTheTableIconsTheDefaultAndTheArrow)
{
    auto drawings = mainwindow::flowIconDrawings();
    for (const char* icon : { "clock", "file-plus", "circle-dot", "arrow-right", "volume-2", "scan-text" })
        EXPECT_FALSE(drawings[icon].empty()) << icon;
}

} // namespace
