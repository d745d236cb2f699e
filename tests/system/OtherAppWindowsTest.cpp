#include "support/TestEnvironment.h"
#include "system/OtherAppWindows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace {

using nlohmann::json;
using platform::Rect;

// Window frames are y-up from the primary screen's bottom-left corner; the
// fake's screen is 1440 x 900 points with 25 points kept at the top.
struct OtherAppWindowsTest : testing::Test {
    OtherAppWindowsTest()
    {
        env.platform.apps.running = {
            { getpid(), true, std::nullopt, std::nullopt, 31 },
            { 101, false, std::string("org.example.Editor"), std::string("Editor"), 11 },
            { 102, false, std::nullopt, std::string("Notes"), 21 },
            { 103, false, std::nullopt, std::nullopt, 41 },
        };
        // Front to back.
        others.managed = {
            window(11, 101, "Draft", { 100, 500, 400, 300 }),
            window(31, getpid(), "ZelkAI", { 0, 0, 200, 200 }),
            window(21, 102, "", { 10, 10, 300, 200 }, /*minimized*/ true),
            window(12, 101, "Letter", { 600, 100, 500, 400 }),
            window(13, 101, "dock", { 0, 0, 1440, 30 }, false, /*normal*/ false),
            window(41, 103, "", { 50, 50, 100, 100 }),
        };
    }
    static platform::DesktopWindow window(std::uint64_t id, int pid, std::string title, Rect frame, bool minimized = false, bool normal = true)
    {
        platform::DesktopWindow described;
        described.id = id;
        described.title = std::move(title);
        described.frame = frame;
        described.processId = pid;
        described.minimized = minimized;
        described.normal = normal;
        return described;
    }

    test::TestEnvironment env;
    platform::fake::FakeOtherWindows& others = env.platform.others;
    sys::OtherAppWindows windows { env.platform };
};

TEST_F(OtherAppWindowsTest, ListsOtherProgramsOrdinaryWindowsNumberedFrontToBack)
{
    EXPECT_EQ(windows.listWindows(), json::parse(R"([
        {"id": "Editor:1", "app": "Editor", "title": "Draft", "x": 100.0, "y": 100.0, "width": 400.0, "height": 300.0, "minimized": false},
        {"id": "Editor:2", "app": "Editor", "title": "Letter", "x": 600.0, "y": 400.0, "width": 500.0, "height": 400.0, "minimized": false},
        {"id": "Notes:1", "app": "Notes", "title": "", "x": 10.0, "y": 690.0, "width": 300.0, "height": 200.0, "minimized": true},
        {"id": "103:1", "app": "103", "title": "", "x": 50.0, "y": 750.0, "width": 100.0, "height": 100.0, "minimized": false}
    ])"));
}

TEST_F(OtherAppWindowsTest, PlacesOnTheWorkAreaOrAFrame)
{
    // Expected frames in the y-up coordinates the window manager is asked in.
    struct Case {
        json where;
        std::optional<Rect> moved;
        std::string sentence;
    };
    const std::string presets = "place(id, where): left, right, full, center or {x, y, width, height}";
    const Case cases[] = {
        { "left", Rect { 0, 0, 720, 875 }, "" },
        { "right", Rect { 720, 0, 720, 875 }, "" },
        { "full", Rect { 0, 0, 1440, 875 }, "" },
        // Keeps its 400 x 300 in the middle of the work area.
        { "center", Rect { 520, 287.5, 400, 300 }, "" },
        // The top-left corner of the primary screen, the size kept.
        { { { "x", 0 }, { "y", 0 } }, Rect { 0, 600, 400, 300 }, "" },
        { { { "x", 10 }, { "y", 20 }, { "width", 50 }, { "height", 60 } }, Rect { 10, 820, 50, 60 }, "" },
        { { { "x", 10 }, { "y", 20 }, { "width", "wide" } }, Rect { 10, 580, 400, 300 }, "" },
        { { { "x", 10 } }, std::nullopt, "place(id, {x, y, width, height})" },
        { { { "x", "10" }, { "y", 0 } }, std::nullopt, "place(id, {x, y, width, height})" },
        { "Left", std::nullopt, presets },
        { nullptr, std::nullopt, presets },
        { 5, std::nullopt, presets },
        { json::array({ 0, 0 }), std::nullopt, presets },
    };
    for (const auto& c : cases) {
        others.moved.clear();
        auto sentence = windows.placeWindow("Editor:1", c.where);
        EXPECT_EQ(sentence.value_or(""), c.sentence) << c.where;
        if (c.moved) {
            ASSERT_EQ(others.moved.size(), 1u) << c.where;
            EXPECT_EQ(others.moved[0].first, 11u);
            EXPECT_EQ(others.moved[0].second, *c.moved) << c.where;
        } else
            EXPECT_TRUE(others.moved.empty()) << c.where;
        others.managed[0].frame = { 100, 500, 400, 300 };
    }
}

TEST_F(OtherAppWindowsTest, TheWorkAreaIsThatOfTheScreenWithTheActiveWindow)
{
    // A second screen left of the primary one, a panel of 40 points at its bottom.
    env.platform.screenList.push_back({ { -1280, 0, 1280, 800 }, { -1280, 40, 1280, 760 } });
    others.managed.push_back(window(51, 102, "", { -1000, 300, 200, 200 }));
    others.active = 51;
    EXPECT_FALSE(windows.placeWindow("Editor:1", "left"));
    ASSERT_EQ(others.moved.size(), 1u);
    EXPECT_EQ(others.moved[0].second, (Rect { -1280, 40, 640, 760 }));
}

TEST_F(OtherAppWindowsTest, WindowsAreNamedByIdOrTheFirstByTheirProgram)
{
    struct Case {
        std::string name;
        std::uint64_t window;
    };
    const Case cases[] = {
        { "Editor:2", 12 },
        { "editor:2", 12 },
        { "EDITOR", 11 },
        { "org.example.editor", 11 },
        { "notes", 21 },
        { "103", 41 },
    };
    for (const auto& c : cases) {
        others.activated.clear();
        EXPECT_FALSE(windows.focusWindow(c.name)) << c.name;
        EXPECT_EQ(others.activated, std::vector<std::uint64_t> { c.window }) << c.name;
    }
    // This program's windows are never among them, nor are names of no program.
    for (const std::string& name : std::vector<std::string> { "Nope", "ZelkAI", std::to_string(getpid()), "" }) {
        EXPECT_EQ(windows.focusWindow(name).value_or(""), "no window " + name);
        EXPECT_EQ(windows.placeWindow(name, "left").value_or(""), "no window " + name + ": zelk.windows.list() gives their ids");
    }
    EXPECT_TRUE(others.moved.empty());
}

} // namespace
