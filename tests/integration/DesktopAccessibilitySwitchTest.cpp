#include "integration/DesktopFixture.h"
#include "platform/Accessibility.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;

namespace {

using Switch = platform::Accessibility::DesktopSwitch;

// The desktop's accessibility switch, kept by the launcher of the test's own
// accessibility bus: followed as another program changes it, and turned on.
struct DesktopAccessibilitySwitchTest : testing::Test, test::DesktopEnvironment {
    DesktopAccessibilitySwitchTest()
        : DesktopEnvironment("app.zelkai.DesktopAccessibilitySwitchTest",
            R"({"CFBundleIdentifier":"app.zelkai.DesktopAccessibilitySwitchTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
    }
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    static void setSwitch(bool on)
    {
        test::outputOf({ "gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
            "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", on ? "<true>" : "<false>" });
    }
    static std::string switchAsRead()
    {
        return test::outputOf({ "gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
            "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled" });
    }
};

TEST_F(DesktopAccessibilitySwitchTest, TheSwitchIsFollowedAndTurnedOn)
{
    auto& accessibility = platform.accessibility();
    for (bool on : { true, false }) {
        setSwitch(on);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return accessibility.desktopSwitch() == (on ? Switch::On : Switch::Off); }, 20s))
            << on << " " << static_cast<int>(accessibility.desktopSwitch());
    }
    accessibility.turnOnDesktopSwitch();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return accessibility.desktopSwitch() == Switch::On; }, 20s));
    EXPECT_EQ(switchAsRead(), "(<true>,)\n");
}

// Each change is heard as the launcher tells it, without a read.
TEST_F(DesktopAccessibilitySwitchTest, EachChangeIsHeard)
{
    auto& accessibility = platform.accessibility();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return accessibility.desktopSwitch() != Switch::Unknown; }, 20s));
    int heard = 0;
    accessibility.onDesktopSwitchChange = [&] { ++heard; };
    bool on = accessibility.desktopSwitch() != Switch::On;
    for (int change = 1; change <= 2; ++change, on = !on) {
        setSwitch(on);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return heard == change; }, 20s)) << "change " << change << " heard " << heard;
        EXPECT_EQ(accessibility.desktopSwitch(), on ? Switch::On : Switch::Off);
    }
    accessibility.onDesktopSwitchChange = nullptr;
}

} // namespace
