#include "integration/DesktopFixture.h"
#include "platform/EventMonitors.h"
#include "platform/Window.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using platform::EventMonitors;
using platform::MonitoredEvent;
using platform::MonitoredEventType;

// Presses on the real desktop, heard as a recording hears them: by a local
// and a global monitor at once.
struct ClickMonitorsTest : testing::Test, test::DesktopEnvironment {
    ClickMonitorsTest()
        : DesktopEnvironment("app.zelkai.ClickMonitorsTest", R"({"CFBundleIdentifier":"app.zelkai.ClickMonitorsTest","CFBundleDisplayName":"ZelkAI"})")
    {
    }
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }
    void TearDown() override { test::endProgram(helper); }

    GPid helper = 0;
};

TEST_F(ClickMonitorsTest, EachPressIsHeardOnceOnTheSideWhereItHappened)
{
    std::vector<std::string> heard;
    auto name = [](const MonitoredEvent& event) { return event.type == MonitoredEventType::LeftMouseDown ? "left" : "right"; };
    auto& monitors = platform.eventMonitors();
    auto mask = EventMonitors::Mask::LeftMouseDown | EventMonitors::Mask::RightMouseDown;
    ASSERT_TRUE(monitors.addGlobalMonitor(mask, [&](const MonitoredEvent& event) { heard.push_back(std::string("global ") + name(event)); }));
    ASSERT_TRUE(monitors.addLocalMonitor(mask, [&](const MonitoredEvent& event) {
        heard.push_back(std::string("local ") + name(event));
        return EventMonitors::Disposition::Pass;
    }));

    // Another program's window, on the left half of the screen.
    auto helperLog = home.path() / "helper.log";
    gchar* argv[] = { const_cast<gchar*>(ZELKAI_KEY_HELPER), const_cast<gchar*>(helperLog.c_str()), nullptr };
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &helper, nullptr));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !test::helperWindow(helperLog).empty(); }));
    auto other = test::helperWindow(helperLog);
    ASSERT_TRUE(test::xdotool({ "windowmove", "--sync", other, "40", "300" }));

    // This program's window, on the right half.
    auto window = platform.createWindow();
    window->setFrame({ 600, 200, 300, 200 });
    window->show();
    auto own = std::to_string(window->windowNumber());
    // A press that comes before the window takes input is lost: one is seen first.
    ASSERT_TRUE(test::clickUntilSeen(own, 10, 10, [&] { return std::find(heard.begin(), heard.end(), "local left") != heard.end(); }));

    struct Case {
        const char* name;
        std::vector<std::string> move;
        const char* button;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        { "left on this program's window", { "--window", own, "60", "60" }, "1", { "local left" } },
        { "right on this program's window", { "--window", own, "100", "80" }, "3", { "local right" } },
        { "left on the desktop", { "2", "2" }, "1", { "global left" } },
        { "right on another program's window", { "--window", other, "20", "20" }, "3", { "global right" } },
        { "left on another program's window", { "--window", other, "30", "20" }, "1", { "global left" } },
        { "left on this program's window again", { "--window", own, "150", "100" }, "1", { "local left" } },
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments { "mousemove" };
        arguments.insert(arguments.end(), c.move.begin(), c.move.end());
        ASSERT_TRUE(test::xdotool(arguments)) << c.name;
        heard.clear();
        ASSERT_TRUE(test::xdotool({ "click", c.button })) << c.name;
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !heard.empty(); }, 10s)) << c.name << ": not heard";
        // The other path's report of the same press, were there one, comes meanwhile.
        test::runMainLoopUntil([] { return false; }, 500ms);
        EXPECT_EQ(heard, c.heard) << c.name;
    }
}

} // namespace
