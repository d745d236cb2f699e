#include "platform/TipPlacement.h"

#include <gtest/gtest.h>

namespace {

using platform::Rect;

TEST(TipPlacement, TheTipSitsCentredBelowItsControlAndInsideTheWorkArea)
{
    const Rect visible { 0, 0, 1440, 875 };
    struct Case {
        const char* name;
        Rect anchor;
        double width;
        std::optional<Rect> visible;
        Rect tip;
    };
    const Case cases[] = {
        { "middle", { 700, 800, 36, 28 }, 100, visible, { 668, 766, 100, 28 } },
        { "left edge", { 0, 800, 36, 28 }, 100, visible, { 4, 766, 100, 28 } },
        { "right edge", { 1420, 800, 20, 28 }, 100, visible, { 1336, 766, 100, 28 } },
        { "wider than the work area", { 700, 800, 36, 28 }, 1500, visible, { -64, 766, 1500, 28 } },
        { "a second screen to the right", { 1450, 800, 36, 28 }, 100, Rect { 1440, 0, 1280, 800 }, { 1444, 766, 100, 28 } },
        { "no screen", { -30, 800, 20, 28 }, 100, std::nullopt, { -70, 766, 100, 28 } },
    };
    for (const auto& c : cases) {
        Rect tip = platform::tipFrame(c.anchor, c.width, c.visible);
        EXPECT_EQ(tip, c.tip) << c.name << ": " << tip.x << ", " << tip.y;
    }
}

TEST(TipPlacement, TheWidthIsTheTextsInWholePointsWithRoomOnBothSides)
{
    EXPECT_EQ(platform::tipWidth(100), 122);
    EXPECT_EQ(platform::tipWidth(100.2), 123);
    EXPECT_EQ(platform::tipWidth(0), 22);
}

} // namespace
