#include "platform/DesktopPrograms.h"
#include "platform/fake/FakeDesktopApps.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopProgramsTest, AnIconIsDrawnAtTwiceThePointsBetween32And1024Pixels)
{
    const std::pair<double, int> sides[] = { { 64, 128 }, { 10, 32 }, { 16, 32 }, { 20.3, 40 }, { 512, 1024 }, { 512.5, 1024 }, { 600, 1024 } };
    for (auto [points, pixels] : sides)
        EXPECT_EQ(platform::appIconPixels(points), pixels) << points;
}

TEST(DesktopProgramsTest, AnIconComesFromTheRunningProgramElseTheInstalledEntry)
{
    platform::fake::FakeDesktopApps apps;
    apps.installed = { { "org.gnome.Calendar", "Calendar" }, { "zoom", "Zoom" }, { "clock", "Clock" } };
    apps.icons = { { "org.gnome.Calendar", "PNG" }, { "clock", "CLK" } };
    apps.running = { { 4242, false, std::string("clock"), std::string("Alarm"), 7 } };

    EXPECT_EQ(platform::appIconDataURL(apps, "calendar", 28), "data:image/png;base64,UE5H");
    EXPECT_EQ(platform::appIconDataURL(apps, "org.gnome.Calendar", 28), "data:image/png;base64,UE5H");
    EXPECT_EQ(platform::appIconDataURL(apps, "4242", 28), "data:image/png;base64,Q0xL") << "a running program by its pid";
    EXPECT_EQ(platform::appIconDataURL(apps, "alarm", 28), "data:image/png;base64,Q0xL") << "by the running program's name";
    // Found without an icon, not found at all, and never by path.
    for (const char* text : { "Zoom", "Slack", "", "../org.gnome.Calendar", "x/Calendar" })
        EXPECT_EQ(platform::appIconDataURL(apps, text, 32), std::nullopt) << text;
    EXPECT_EQ(apps.iconSizes, (std::vector<int> { 56, 56, 56, 56, 64 })) << "only what is found is drawn";
}

} // namespace
