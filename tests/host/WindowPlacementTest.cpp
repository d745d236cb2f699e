#include "host/HTMLExperienceWindowController.h"
#include "host/WindowPlacement.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using host::PreviewSide;
using platform::Rect;
using Style = registry::WindowStyle;

const std::vector<platform::Screen> kOneScreen = { { { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } } };

host::InitialPlacement place(const nlohmann::json& manifest, Style style = Style::Popup, platform::Point point = { 100, 100 },
    std::string windowPosition = "top_right", bool hasContent = true, const std::vector<platform::Screen>& screens = kOneScreen)
{
    return host::initialPlacement(manifest, { style, hasContent, point, std::move(windowPosition) }, screens);
}

TEST(InitialPlacementTest, EdgesFromThePositionObject)
{
    auto placement = place({ { "width", 300 }, { "height", 200 }, { "position", { { "right", 20 }, { "top", "10%" } } } });
    EXPECT_EQ(placement.frame, (Rect { 1120, 587.5, 300, 200 }));

    auto leftBottom = place({ { "width", 300 }, { "height", 200 }, { "position", { { "left", "10px" }, { "bottom", 30 }, { "right", 5 } } } });
    EXPECT_EQ(leftBottom.frame, (Rect { 10, 30, 300, 200 }));

    // An edge that is no size counts as absent; no edge on an axis centres on it.
    auto centred = place({ { "width", 300 }, { "height", 200 }, { "position", { { "left", "far" } } } });
    EXPECT_EQ(centred.frame, (Rect { 570, 337.5, 300, 200 }));
}

TEST(InitialPlacementTest, SizesFromTheManifestRelativeToTheVisibleFrame)
{
    struct Case {
        nlohmann::json width;
        double expected;
    };
    const Case cases[] = { { "50%", 720 }, { "400px", 400 }, { 400, 400 }, { "wide", 320 }, { nullptr, 320 } };
    for (const auto& c : cases) {
        nlohmann::json manifest = nlohmann::json::object();
        if (!c.width.is_null())
            manifest["width"] = c.width;
        EXPECT_EQ(place(manifest).frame.width, c.expected) << c.width.dump();
    }
    EXPECT_EQ(place(nlohmann::json::object(), Style::Popup, { 100, 100 }, "top_right", true).frame.height, 449);
    EXPECT_EQ(place(nlohmann::json::object(), Style::Popup, { 100, 100 }, "top_right", false).frame.height, 400);
    EXPECT_EQ(place({ { "height", "20%" } }).frame.height, 175);
    // A manifest that is not an object gives every default.
    EXPECT_EQ(place(nlohmann::json::array({ 1, 2 })).frame, (Rect { 100, 100, 320, 449 }));
}

TEST(InitialPlacementTest, MinimumSizeAndCornerRadiusByStyle)
{
    nlohmann::json tiny = { { "width", 1 }, { "height", 1 }, { "cornerRadius", 16 } };
    auto window = place(tiny, Style::Window);
    EXPECT_EQ(window.frame.width, 200);
    EXPECT_EQ(window.frame.height, 120);
    EXPECT_EQ(window.cornerRadius, 0);

    for (auto style : { Style::Popup, Style::Widget, Style::Flow }) {
        auto panel = place(tiny, style);
        EXPECT_EQ(panel.frame.width, 8);
        EXPECT_EQ(panel.frame.height, 8);
        EXPECT_EQ(panel.cornerRadius, 16);
    }
    EXPECT_EQ(place(nlohmann::json::object()).cornerRadius, 12);
    EXPECT_EQ(place({ { "cornerRadius", "16" } }).cornerRadius, 12);
}

TEST(InitialPlacementTest, CornerPreferencePutsTheWindowBesideThePoint)
{
    struct Case {
        const char* preference;
        Rect frame;
    };
    const Case cases[] = {
        { "top_right", { 700, 400, 300, 200 } },
        { "top_left", { 400, 400, 300, 200 } },
        { "bottom_right", { 700, 200, 300, 200 } },
        { "bottom_left", { 400, 200, 300, 200 } },
        { "somewhere", { 700, 400, 300, 200 } },
    };
    for (const auto& c : cases) {
        // "mouse", like any position that is not "center" or an object, keeps the corner.
        auto placement = place({ { "width", 300 }, { "height", 200 }, { "position", "mouse" } }, Style::Popup, { 700, 400 }, c.preference);
        EXPECT_EQ(placement.frame, c.frame) << c.preference;
    }
}

TEST(InitialPlacementTest, KeptInsideTheVisibleFrame)
{
    // Crossing the right edge: pushed left until its right edge touches it.
    auto pushed = place({ { "width", 300 }, { "height", 200 } }, Style::Popup, { 1300, 100 });
    EXPECT_EQ(pushed.frame, (Rect { 1140, 100, 300, 200 }));
    // Crossing the top: pushed down.
    EXPECT_EQ(place({ { "width", 300 }, { "height", 200 } }, Style::Popup, { 10, 800 }).frame, (Rect { 10, 675, 300, 200 }));
    // Larger than the visible frame: shrunk to it.
    EXPECT_EQ(place({ { "width", 5000 }, { "height", "200%" } }, Style::Popup, { 700, 400 }).frame, (Rect { 0, 0, 1440, 875 }));
    // Left of the screen: pushed right.
    EXPECT_EQ(place({ { "width", 300 }, { "height", 200 } }, Style::Popup, { 100, 100 }, "bottom_left").frame, (Rect { 0, 0, 300, 200 }));
    // A number that is no number ends at the limits.
    EXPECT_EQ(place({ { "width", "nan" }, { "height", 200 } }).frame.width, 8);
    EXPECT_EQ(place({ { "width", "inf" }, { "height", 200 } }).frame.width, 1440);
}

TEST(InitialPlacementTest, TheScreenUnderThePointElseTheMainOne)
{
    // A second screen right of the main one, its work area below a 40-point panel.
    const std::vector<platform::Screen> screens = {
        { { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } },
        { { 1440, 0, 1000, 800 }, { 1440, 0, 1000, 760 } },
    };
    nlohmann::json manifest = { { "width", "50%" }, { "height", 200 }, { "position", "center" } };
    EXPECT_EQ(place(manifest, Style::Window, { 2000, 10 }, "top_right", true, screens).frame, (Rect { 1690, 280, 500, 200 }));
    EXPECT_EQ(place(manifest, Style::Window, { 5000, 10 }, "top_right", true, screens).frame, (Rect { 360, 337.5, 720, 200 }));
    EXPECT_EQ(host::screenContaining({ 1440, 0 }, screens), &screens[1]);
    EXPECT_EQ(host::screenContaining({ 0, 0 }, {}), nullptr);
}

TEST(InitialPlacementTest, PreviewSideByTheRoomAround)
{
    const Rect visible { 0, 0, 1440, 875 };
    struct Case {
        Rect frame;
        PreviewSide side;
    };
    const Case cases[] = {
        { { 100, 100, 300, 200 }, PreviewSide::Right },
        { { 1176, 100, 0, 200 }, PreviewSide::Right }, // exactly 264 free
        { { 1000, 100, 300, 200 }, PreviewSide::Left },
        { { 200, 100, 1100, 400 }, PreviewSide::Above },
        { { 200, 300, 1100, 400 }, PreviewSide::Below },
        { { 200, 200, 1100, 475 }, PreviewSide::Above }, // equal room above and below
        { { 10, 0, 1300, 800 }, PreviewSide::Right }, // no room anywhere: more on the right
        { { 200, 0, 1200, 800 }, PreviewSide::Left },
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::previewSideFor(c.frame, visible), c.side) << c.frame.x << "," << c.frame.y;
    EXPECT_EQ(place({ { "width", 300 }, { "position", { { "right", 0 } } } }).previewSide, PreviewSide::Left);
}

TEST(RectStringTest, TextFormRoundTrips)
{
    EXPECT_EQ(host::rectString({ 1120, 587.5, 300, 200 }), "{{1120, 587.5}, {300, 200}}");
    EXPECT_EQ(host::rectString({ -10, 0, 1e7, 0.25 }), "{{-10, 0}, {10000000, 0.25}}");
    EXPECT_EQ(host::rectFromString("{{1120, 587.5}, {300, 200}}"), (Rect { 1120, 587.5, 300, 200 }));
    EXPECT_EQ(host::rectFromString("{{-4, 2}}"), (Rect { -4, 2, 0, 0 }));
    EXPECT_EQ(host::rectFromString("nothing"), (Rect {}));
    EXPECT_TRUE(host::rectsIntersect({ 0, 0, 10, 10 }, { 9, 9, 10, 10 }));
    EXPECT_FALSE(host::rectsIntersect({ 0, 0, 10, 10 }, { 10, 0, 10, 10 }));
    EXPECT_FALSE(host::rectsIntersect({ 0, 0, 0, 10 }, { 0, 0, 10, 10 }));
}

} // namespace
