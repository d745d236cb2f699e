#include "integration/DesktopFixture.h"
#include "platform/Application.h"
#include "platform/OtherWindows.h"
#include "system/FocusedElement.h"
#include "system/OtherAppWindows.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A window's frame with its decorations, top-left corner and size on the
// screen, as the X tools tell it.
struct Frame {
    double x = -1, y = -1, width = -1, height = -1;
    bool operator==(const Frame&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Frame& f)
{
    return out << f.x << "," << f.y << " " << f.width << "x" << f.height;
}

// `wmctrl -lG` gives the size of the window inside its decorations (its
// corner counts the decorations twice, so that comes from xwininfo); xprop
// gives the decorations' extents.
Frame toolsFrame(std::uint64_t window)
{
    std::istringstream list(test::outputOf({ "wmctrl", "-lG" }));
    Frame frame;
    for (std::string line; std::getline(list, line);) {
        unsigned long id = 0;
        int desktop = 0, x = 0, y = 0, width = 0, height = 0;
        if (std::sscanf(line.c_str(), "%lx %d %d %d %d %d", &id, &desktop, &x, &y, &width, &height) == 6 && id == window) {
            frame.width = width;
            frame.height = height;
        }
    }
    auto info = test::outputOf({ "xwininfo", "-id", std::to_string(window) });
    int x = 0, y = 0;
    if (auto at = info.find("Absolute upper-left X:"); at != std::string::npos)
        std::sscanf(info.c_str() + at, "Absolute upper-left X: %d", &x);
    if (auto at = info.find("Absolute upper-left Y:"); at != std::string::npos)
        std::sscanf(info.c_str() + at, "Absolute upper-left Y: %d", &y);
    int left = 0, right = 0, top = 0, bottom = 0;
    auto extents = test::outputOf({ "xprop", "-id", std::to_string(window), "_NET_FRAME_EXTENTS" });
    if (auto at = extents.find("= "); at != std::string::npos)
        std::sscanf(extents.c_str() + at, "= %d, %d, %d, %d", &left, &right, &top, &bottom);
    return { double(x - left), double(y - top), frame.width + left + right, frame.height + top + bottom };
}

struct OtherProgramsTest : testing::Test {
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }
    void TearDown() override
    {
        for (int pid : helpers)
            test::endProgram(pid);
    }

    // Starts the entry helper in a mode; its log. The helper joins the
    // accessibility bus (the desktop's tests keep everything else off it).
    std::filesystem::path startHelper(const std::string& mode, size_t windows = 1)
    {
        auto log = desktop.home.path() / ("helper-" + std::to_string(helpers.size()) + ".log");
        std::vector<gchar*> argv { const_cast<gchar*>(ZELKAI_ENTRY_HELPER), const_cast<gchar*>(log.c_str()) };
        if (!mode.empty())
            argv.push_back(const_cast<gchar*>(mode.c_str()));
        argv.push_back(nullptr);
        gchar** environment = g_environ_unsetenv(g_get_environ(), "NO_AT_BRIDGE");
        GPid pid = 0;
        bool started = g_spawn_async(nullptr, argv.data(), environment, G_SPAWN_DEFAULT, nullptr, nullptr, &pid, nullptr);
        g_strfreev(environment);
        EXPECT_TRUE(started);
        if (started)
            helpers.push_back(pid);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return test::helperLines(log, "window ").size() == windows; })) << "the helper showed no window";
        return log;
    }
    std::uint64_t windowOf(const std::string& line) { return std::stoull(line.substr(7)); }

    std::map<std::uint64_t, sys::WindowRecord> recordsByWindow()
    {
        std::map<std::uint64_t, sys::WindowRecord> records;
        for (auto& record : windows.windowRecords())
            records[record.window.id] = record;
        return records;
    }
    // The frame `listWindows` gives the window, top-left corner and size.
    Frame listedFrame(std::uint64_t window)
    {
        auto records = recordsByWindow();
        if (!records.count(window))
            return {};
        for (const auto& entry : windows.listWindows())
            if (entry["id"] == records[window].id)
                return { entry["x"].get<double>(), entry["y"].get<double>(), entry["width"].get<double>(), entry["height"].get<double>() };
        return {};
    }
    json focused() { return sys::FocusedElement::focusedElementRecord(desktop.platform); }
    // Waits until the record of the focused control has the value under the key.
    bool focusedHas(const std::string& key, const json& value)
    {
        return test::runMainLoopUntil([&] { return focused()[key] == value; }, 30s);
    }

    test::DesktopEnvironment desktop { "app.zelkai.OtherProgramsTest",
        R"({"CFBundleIdentifier":"app.zelkai.OtherProgramsTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})" };
    sys::OtherAppWindows windows { desktop.platform };
    std::vector<int> helpers;
};

TEST_F(OtherProgramsTest, ListsPlacesAndFocusesAnotherProgramsWindows)
{
    auto log = startHelper("windows", 2);
    auto lines = test::helperLines(log, "window ");
    ASSERT_EQ(lines.size(), 2u);
    std::uint64_t first = windowOf(lines[0]), second = windowOf(lines[1]);
    // Both listed under one program, numbered, at the frames the X tools see.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return recordsByWindow().size() == 2 && listedFrame(first) == toolsFrame(first)
                                                   && listedFrame(second) == toolsFrame(second); }))
        << listedFrame(first) << " / " << toolsFrame(first);
    auto records = recordsByWindow();
    auto name = records[first].app;
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(records[second].app, name);
    std::set<std::string> ids { records[first].id, records[second].id };
    EXPECT_EQ(ids, (std::set<std::string> { name + ":1", name + ":2" }));
    for (const auto& entry : windows.listWindows()) {
        if (entry["app"] == name) {
            EXPECT_EQ(entry["minimized"], false);
        }
    }

    // The screen has no panels: its work area is the whole 1280 x 800.
    struct Case {
        json where;
        Frame frame;
    };
    const Case cases[] = {
        { "left", { 0, 0, 640, 800 } },
        { "right", { 640, 0, 640, 800 } },
        { "full", { 0, 0, 1280, 800 } },
        { { { "x", 100 }, { "y", 50 }, { "width", 500 }, { "height", 300 } }, { 100, 50, 500, 300 } },
        // The size kept.
        { "center", { 390, 250, 500, 300 } },
        { { { "x", 0 }, { "y", 0 } }, { 0, 0, 500, 300 } },
    };
    for (const auto& c : cases) {
        auto id = recordsByWindow()[first].id;
        EXPECT_FALSE(windows.placeWindow(id, c.where)) << c.where;
        EXPECT_TRUE(test::runMainLoopUntil([&] { return toolsFrame(first) == c.frame; })) << c.where << ": " << toolsFrame(first);
        EXPECT_EQ(listedFrame(first), c.frame) << c.where;
    }
    auto id = recordsByWindow()[first].id;
    EXPECT_EQ(windows.placeWindow(id, { { "x", 10 } }).value_or(""), "place(id, {x, y, width, height})");
    EXPECT_EQ(windows.placeWindow(id, "Left").value_or(""), "place(id, where): left, right, full, center or {x, y, width, height}");
    EXPECT_EQ(windows.placeWindow("Nope", "left").value_or(""), "no window Nope: zelk.windows.list() gives their ids");
    EXPECT_EQ(windows.focusWindow("Nope").value_or(""), "no window Nope");

    // Focus raises each in turn and gives it the keyboard.
    for (auto window : { first, second, first }) {
        EXPECT_FALSE(windows.focusWindow(recordsByWindow()[window].id));
        // The front window is the program's first.
        EXPECT_TRUE(test::runMainLoopUntil([&] {
            return desktop.platform.otherWindows().activeWindow() == window && recordsByWindow()[window].id == name + ":1";
        })) << window;
    }
}

TEST_F(OtherProgramsTest, TellsWhichControlHasTheKeyboard)
{
    auto log = startHelper("form");
    auto window = windowOf(test::helperLines(log, "window ")[0]);
    desktop.platform.otherWindows().activateWindow(window);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return desktop.platform.otherWindows().activeWindow() == window; }));

    ASSERT_TRUE(focusedHas("role", "AXTextField")) << focused();
    auto record = focused();
    EXPECT_FALSE(record["app"].get<std::string>().empty()) << record;
    EXPECT_EQ(record["editable"], true);
    EXPECT_EQ(record["secure"], false);
}

TEST_F(OtherProgramsTest, AProgramWithNothingFocusedIsTheFrontProgramWithoutARole)
{
    // A window of one label: nothing in it takes the keyboard.
    auto log = startHelper("drag");
    auto window = windowOf(test::helperLines(log, "window ")[0]);
    desktop.platform.otherWindows().activateWindow(window);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return desktop.platform.otherWindows().activeWindow() == window; }));
    auto front = desktop.platform.application().frontmostApplication();
    ASSERT_TRUE(front && front->localizedName);
    ASSERT_TRUE(focusedHas("app", *front->localizedName)) << focused();
    json bundleId = front->bundleIdentifier ? json(*front->bundleIdentifier) : json(nullptr);
    EXPECT_EQ(focused(), (json { { "app", *front->localizedName }, { "bundleId", bundleId }, { "role", nullptr }, { "editable", false }, { "secure", false } }));
}

} // namespace
