#include "platform/gtk/PortalScreenCast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::gtk::PortalScreenCast;
using Crop = PortalScreenCast::Crop;

PortalScreenCast::Stream monitor(std::optional<int> x, std::optional<int> y, std::optional<int> width, std::optional<int> height)
{
    PortalScreenCast::Stream stream;
    stream.x = x;
    stream.y = y;
    stream.width = width;
    stream.height = height;
    return stream;
}

TEST(PortalScreenCastTest, AnAreaIsCutFromTheSharedMonitorsFrames)
{
    struct Case {
        const char* name;
        PortalScreenCast::Stream stream;
        int x, y, width, height;
        double scale;
        std::optional<Crop> crop;
    };
    const auto first = monitor(0, 0, 1280, 800);
    const auto second = monitor(1280, 0, 1920, 1080);
    for (const auto& c : std::vector<Case> {
             { "inside", first, 400, 300, 320, 240, 1, Crop { 400, 300, 560, 260 } },
             { "the whole monitor", first, 0, 0, 1280, 800, 1, Crop { 0, 0, 0, 0 } },
             { "no place given: at the origin", monitor(std::nullopt, std::nullopt, 1280, 800), 10, 20, 100, 100, 1,
                 Crop { 10, 20, 1170, 680 } },
             { "a monitor to the right", second, 1380, 100, 640, 480, 1, Crop { 100, 100, 1180, 500 } },
             { "twice the pixels", first, 800, 600, 640, 480, 2, Crop { 800, 600, 1120, 520 } },
             { "on another monitor", second, 100, 100, 320, 240, 1, std::nullopt },
             { "over the right edge", first, 1000, 0, 320, 240, 1, std::nullopt },
             { "over the bottom edge", first, 0, 700, 320, 240, 1, std::nullopt },
             { "no size given", monitor(0, 0, std::nullopt, std::nullopt), 0, 0, 320, 240, 1, std::nullopt },
             { "an empty area", first, 0, 0, 0, 240, 1, std::nullopt },
         }) {
        SCOPED_TRACE(c.name);
        auto crop = PortalScreenCast::cropOf(c.stream, c.x, c.y, c.width, c.height, c.scale);
        EXPECT_EQ(crop, c.crop) << (crop ? std::to_string(crop->left) + " " + std::to_string(crop->top) + " "
                    + std::to_string(crop->right) + " " + std::to_string(crop->bottom)
                                            : std::string("none"));
    }
}

} // namespace
