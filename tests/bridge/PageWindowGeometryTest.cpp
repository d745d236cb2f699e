#include "bridge/PageWindowGeometry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using bridge::MinimumSize;
using host::PreviewSide;
using platform::Rect;

const Rect kVisible { 0, 0, 1440, 875 };
const MinimumSize kWindowMinimum { 200, 120 };
const MinimumSize kPanelMinimum { 8, 8 };

TEST(PageWindowGeometryTest, ResizeKeepsTheTopLeftCornerWithinTheStyleLimits)
{
    const Rect frame { 100, 300, 400, 300 }; // top at 600
    struct Case {
        const char* name;
        std::optional<double> width, height;
        MinimumSize minimum;
        Rect expected;
    };
    const std::vector<Case> cases = {
        { "a window is at least 200 wide", 100, std::nullopt, kWindowMinimum, { 100, 300, 200, 300 } },
        { "at most 1600", 5000, 5000, kWindowMinimum, { 100, 600 - 1600, 1600, 1600 } },
        { "a popup may shrink to 8 by 8", 1, 1, kPanelMinimum, { 100, 592, 8, 8 } },
        { "a window is at least 120 high", std::nullopt, 10, kWindowMinimum, { 100, 480, 400, 120 } },
        { "nothing given keeps the size", std::nullopt, std::nullopt, kWindowMinimum, frame },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge::resizedFrame(frame, c.width, c.height, c.minimum), c.expected) << c.name;
}

TEST(PageWindowGeometryTest, PlaceReadsSizeValuesWithinTheVisibleArea)
{
    const Rect frame { 100, 300, 400, 300 };
    struct Case {
        const char* name;
        nlohmann::json arguments;
        Rect expected;
    };
    const std::vector<Case> cases = {
        { "the right half", { { "x", "50%" }, { "width", "50%" } }, { 720, 300, 720, 300 } },
        { "far right ends at the visible right edge", { { "x", 99999 } }, { 1040, 300, 400, 300 } },
        { "above the top stays at the top", { { "y", -500 } }, { 100, 575, 400, 300 } },
        { "y from the top", { { "y", "25px" } }, { 100, 550, 400, 300 } },
        { "a window is at least 200 wide", { { "width", "10px" } }, { 100, 300, 200, 300 } },
        { "no wider than the visible area", { { "width", "150%" }, { "height", 5000 } }, { 0, 0, 1440, 875 } },
        { "far below keeps the whole window on screen", { { "y", 5000 } }, { 100, 0, 400, 300 } },
        { "unreadable values keep the frame", { { "x", "left" }, { "width", "12 px" }, { "height", nlohmann::json::array() } },
            frame },
    };
    for (const auto& c : cases)
        EXPECT_EQ(bridge::placedFrame(c.arguments, frame, kVisible, kWindowMinimum).frame, c.expected) << c.name;
}

TEST(PageWindowGeometryTest, PlaceWithoutArgumentsClampsTheFrameAndChoosesThePreviewSide)
{
    struct Case {
        Rect frame;
        Rect expected;
        PreviewSide side;
    };
    const std::vector<Case> cases = {
        // 300 points free on the right.
        { { 820, 300, 320, 300 }, { 820, 300, 320, 300 }, PreviewSide::Right },
        { { 1100, 300, 320, 300 }, { 1100, 300, 320, 300 }, PreviewSide::Left },
        // Partly off the left and top: moved in.
        { { -50, 700, 400, 300 }, { 0, 575, 400, 300 }, PreviewSide::Right },
        // Too wide for either side, room below.
        { { 100, 500, 1240, 300 }, { 100, 500, 1240, 300 }, PreviewSide::Below },
    };
    for (const auto& c : cases) {
        auto placement = bridge::placedFrame(nlohmann::json::object(), c.frame, kVisible, kWindowMinimum);
        EXPECT_EQ(placement.frame, c.expected);
        EXPECT_EQ(placement.previewSide, c.side);
    }
}

TEST(PageWindowGeometryTest, ScreenIsMeasuredFromTheVisibleTopLeft)
{
    const Rect screen { 0, 0, 1440, 900 };
    // The window's top 25 points below the visible top.
    const Rect frame { 100, 875 - 25 - 300, 400, 300 };
    auto record = bridge::screenRecord(screen, kVisible, frame);
    EXPECT_EQ(record, nlohmann::json::parse(R"({"width": 1440.0, "height": 875.0, "menuBar": 25.0,
        "window": {"x": 100.0, "y": 25.0, "width": 400.0, "height": 300.0}})"));

    // A second monitor to the right whose panel takes 30 points at its top.
    auto beside = bridge::screenRecord({ 1440, 0, 1920, 1080 }, { 1440, 0, 1920, 1050 }, { 1540, 650, 300, 200 });
    EXPECT_EQ(beside["menuBar"], 30.0);
    EXPECT_EQ(beside["window"]["x"], 100.0);
    EXPECT_EQ(beside["window"]["y"], 200.0);
}

} // namespace
