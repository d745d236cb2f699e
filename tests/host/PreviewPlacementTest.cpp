#include "host/PreviewPlacement.h"

#include <gtest/gtest.h>

namespace {

using host::PreviewSide;
using platform::Rect;

std::string text(const Rect& rect)
{
    return "(" + std::to_string(rect.x) + ", " + std::to_string(rect.y) + ", " + std::to_string(rect.width) + ", "
        + std::to_string(rect.height) + ")";
}

TEST(PreviewPlacementTest, PanelStandsBesideTheCellOnItsSideAndStaysOnScreen)
{
    const Rect visible { 0, 0, 1440, 875 };
    // A cell across the window whose middle is 200 points above the window's bottom.
    const Rect cell { 0, 180, 300, 40 };
    struct Case {
        const char* name;
        PreviewSide side;
        Rect window;
        host::PreviewSize size;
        Rect expected;
    };
    const std::vector<Case> cases = {
        { "right of the window, card centred on the cell", PreviewSide::Right, { 100, 300, 300, 400 }, { 260, 226, 226 },
            { 404, 300 + 200 - 113, 260, 226 } },
        { "left: the right edge 4 points from the window", PreviewSide::Left, { 600, 300, 300, 400 }, { 260, 226, 226 },
            { 600 - 4 - 260, 387, 260, 226 } },
        { "above: centred on the cell, 4 points above the window", PreviewSide::Above, { 600, 300, 300, 300 },
            { 260, 226, 226 }, { 600 + 150 - 130, 604, 260, 226 } },
        { "below: the card's top 4 points under the window", PreviewSide::Below, { 600, 300, 300, 400 },
            { 260, 226, 226 }, { 620, 300 - 4 - 226, 260, 226 } },
        { "pushed left at the right edge", PreviewSide::Right, { 1200, 300, 300, 400 }, { 260, 226, 226 },
            { 1440 - 260, 387, 260, 226 } },
        { "pushed down at the top: the card's top at the visible top", PreviewSide::Right, { 100, 700, 300, 400 },
            { 260, 226, 226 }, { 404, 875 - 226, 260, 226 } },
        { "pushed up at the bottom", PreviewSide::Right, { 100, -150, 300, 400 }, { 260, 226, 226 },
            { 404, 0, 260, 226 } },
        { "what hangs below the card may pass the visible bottom", PreviewSide::Right, { 100, -150, 300, 400 },
            { 260, 300, 226 }, { 404, -74, 260, 300 } },
        { "a taller page keeps its card beside the cell", PreviewSide::Right, { 100, 300, 300, 400 }, { 260, 300, 226 },
            { 404, 387 - 74, 260, 300 } },
    };
    for (const auto& c : cases) {
        auto frame = host::previewPanelFrame(c.side, c.window, cell, visible, c.size);
        EXPECT_EQ(frame, c.expected) << c.name << ": " << text(frame);
    }
}

TEST(PreviewPlacementTest, ClampingPrefersTheLeftAndBottomEdgesWhenThePanelDoesNotFit)
{
    // Wider and taller than the visible frame: the right and top clamps come
    // first, so the panel ends at the visible frame's left and bottom.
    auto frame = host::previewPanelFrame(PreviewSide::Right, { 100, 100, 300, 300 }, { 0, 0, 300, 300 }, { 50, 40, 200, 150 },
        { 260, 226, 226 });
    EXPECT_EQ(frame.x, 50);
    EXPECT_EQ(frame.y, 40);
}

} // namespace
