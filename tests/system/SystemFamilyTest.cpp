#include "system/SystemFamily.h"

#include "bridge/BridgeDispatcher.h"
#include "files/FileHandles.h"
#include "host/ActivationPolicy.h"
#include "platform/ColorSampler.h"
#include "system/ColorPick.h"
#include "system/ComputerState.h"
#include "system/FrontWatch.h"
#include "system/SystemFamilyFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kSystemUsage = "refused: system: stats(), apps(), installed(), front(), icon(app), quit(app), launch(app) or keepAwake(on)";
constexpr const char* kWindowsUsage = "refused: windows: list(), place(id, where) or focus(id)";
constexpr const char* kOcrUsage = "refused: ocr(source): a file the person gave (its id) or an image in the app's folder (a screenshot's src)";
constexpr const char* kAutomationOff = "refused: controlling other apps is off for this app: ask with `ACCESS: automation — why`";
constexpr const char* kFocusedNeedsAccessibility = "refused: knowing where the cursor is needs Accessibility: this computer asks for it "
                                                   "once (the desktop's accessibility settings)";

// The sample app with the system family and, after it, a step that takes
// whatever the family leaves and says so.
struct SystemFamilyTest : test::SystemFamilyFixture {
    SystemFamilyTest()
    {
        auto& dispatcher = bridge::BridgeDispatcher::shared();
        sys::installSystemFamily(dispatcher);
        dispatcher.addAskedService(bridge::DispatchStep::Confirm, [this](const bridge::CallPointer& call) {
            passedOn.push_back(call->action());
            call->resolve("passed on");
            return true;
        });
    }

    json call(const std::string& action, json body = json::object())
    {
        body["action"] = action;
        return post(body);
    }
    const std::vector<std::string>& testLog() const { return controller->testLog(); }
    bool watchingGrant() const { return host::ActivationPolicy::shared().isWatchingGrant(); }

    std::vector<std::string> passedOn;
};

TEST_F(SystemFamilyTest, TakesOnlyItsFourActionsAndLeavesTheRestUnanswered)
{
    EXPECT_EQ(call("frobnicate"), "passed on");
    EXPECT_EQ(call("systemx", { { "op", "stats" } }), "passed on");
    EXPECT_EQ(passedOn, (std::vector<std::string> { "frobnicate", "systemx" }));

    // Whatever their op, the four are answered here.
    setAccess("automation", true);
    for (const auto& [action, op] : std::vector<std::pair<std::string, json>> { { "system", "nope" }, { "system", nullptr },
             { "windows", "nope" }, { "ocr", "nope" } })
        EXPECT_NE(call(action, { { "op", op } }), "passed on") << action;
    EXPECT_EQ(passedOn.size(), 2u);
}

TEST_F(SystemFamilyTest, SystemOpsAnswerTheComputersState)
{
    env.platform.apps.installed = { { "org.example.Files", "Files" } };
    env.platform.apps.icons = { { "org.example.Files", std::string("\x89PNG", 4) } };

    struct Case {
        json body;
        json answer;
    };
    std::vector<Case> cases = {
        { { { "op", "nope" } }, kSystemUsage },
        { json::object(), kSystemUsage },
        { { { "op", 5 } }, kSystemUsage },
        { { { "op", "icon" }, { "app", "org.example.Files" } }, "data:image/png;base64,iVBORw==" },
        { { { "op", "icon" }, { "app", "Files" }, { "size", "64" } }, "data:image/png;base64,iVBORw==" },
        { { { "op", "icon" }, { "app", "Files" }, { "size", 20 } }, "data:image/png;base64,iVBORw==" },
        { { { "op", "icon" }, { "app", "Nothing" } }, nullptr },
        { { { "op", "icon" } }, nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("system", c.body), c.answer) << c.body.dump();
    // 64 points when no size or a size that is no number is given.
    EXPECT_EQ(env.platform.apps.iconSizes, (std::vector<int> { 128, 128, 40 }));

    // The first stats cover a quarter second, waited for on the loop.
    auto statsReply = test::fake(controller->webView())
                          .postMessage("zelk", test::pageMessage({ { "action", "system" }, { "op", "stats" } }, controller->webView().pageKey()));
    env.loop.runUntilIdle();
    EXPECT_FALSE(statsReply->answered);
    env.loop.advanceBy(sys::ComputerState::kFirstLoadWait);
    ASSERT_TRUE(statsReply->resolved) << statsReply->value;
    auto stats = json::parse(statsReply->value);
    ASSERT_TRUE(stats.is_object()) << stats.dump();
    EXPECT_TRUE(stats["cpu"].is_number());
    EXPECT_TRUE(stats["memory"].is_object());
    EXPECT_TRUE(stats.contains("battery"));

    // The first list of running programs waits for the processors' shares.
    auto apps = test::fake(controller->webView())
                    .postMessage("zelk", test::pageMessage({ { "action", "system" }, { "op", "apps" } }, controller->webView().pageKey()));
    env.loop.runUntilIdle();
    EXPECT_FALSE(apps->answered);
    env.loop.advanceBy(sys::ComputerState::kFirstAppsWait);
    env.loop.runUntil([&] { return apps->answered; }, std::chrono::seconds(10));
    EXPECT_TRUE(apps->resolved && json::parse(apps->value).is_array()) << apps->value;
    EXPECT_TRUE(call("system", { { "op", "installed" } }).is_array());

    auto user = call("system", { { "op", "user" } });
    EXPECT_TRUE(user["name"].is_string() && user["first"].is_string()) << user.dump();

    EXPECT_FALSE(sys::FrontWatch::shared().isStarted());
    auto front = call("system", { { "op", "front" } });
    EXPECT_TRUE(sys::FrontWatch::shared().isStarted());
    EXPECT_EQ(front, sys::FrontWatch::shared().frontAppRecord().toJSON());
}

TEST_F(SystemFamilyTest, UserIsTheTrimmedFullNameAndItsFirstWord)
{
    struct Case {
        std::string gecos;
        std::string name;
        std::string first;
    };
    std::vector<Case> cases = {
        { "  Ada Byron King \t", "Ada Byron King", "Ada" },
        { "Ada  King,Room 4,555-1234,,", "Ada  King", "Ada" },
        { "", "", "" },
        { " \t ", "", "" },
        { ",Room 4", "", "" },
        { "Grace", "Grace", "Grace" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::userRecord(c.gecos), (json { { "name", c.name }, { "first", c.first } })) << c.gecos;
}

TEST_F(SystemFamilyTest, FocusedNeedsAccessibilityAndIsMadeUpInATest)
{
    env.platform.app.otherFrontmost = platform::RunningApplication { 42, false, "org.example.Editor", "Editor" };
    auto focused = call("system", { { "op", "focused" } });
    EXPECT_EQ(focused["app"], "Editor");
    EXPECT_EQ(focused["bundleId"], "org.example.Editor");

    env.platform.app.accessibilityTrusted = false;
    EXPECT_FALSE(watchingGrant());
    EXPECT_EQ(call("system", { { "op", "focused" } }), kFocusedNeedsAccessibility);
    EXPECT_TRUE(watchingGrant());

    // A test makes the record up, trusted or not.
    controller->setTesting(true);
    EXPECT_EQ(call("system", { { "op", "focused" } }), (json { { "app", "TextEdit" }, { "bundleId", "com.apple.TextEdit" },
                                                             { "role", "AXTextField" }, { "editable", true }, { "secure", false } }));
    EXPECT_EQ(testLog(), (std::vector<std::string> { "focused: TextEdit, a text field (made up in a test)" }));
}

TEST_F(SystemFamilyTest, QuitAndLaunchNeedAutomationAndOnlyPretendInATest)
{
    env.platform.apps.installed = { { "org.example.Safari", "Safari" } };
    struct Case {
        bool testing;
        json body;
        json answer;
    };
    std::vector<Case> refused = {
        { false, { { "op", "launch" }, { "app", "Safari" } }, kAutomationOff },
        { false, { { "op", "quit" }, { "app", "Safari" } }, kAutomationOff },
        { true, { { "op", "launch" }, { "app", "Safari" } }, kAutomationOff },
        { true, { { "op", "quit" }, { "app", "Safari" } }, kAutomationOff },
    };
    for (const auto& c : refused) {
        controller->setTesting(c.testing);
        EXPECT_EQ(call("system", c.body), c.answer) << c.body.dump();
    }
    EXPECT_TRUE(testLog().empty());
    EXPECT_TRUE(env.platform.apps.opened.empty());

    setAccess("automation", true);
    controller->setTesting(false);
    EXPECT_EQ(call("system", { { "op", "launch" }, { "app", "Nope" } }), "refused: no app called Nope");
    EXPECT_EQ(call("system", { { "op", "quit" }, { "app", "Nope" } }), "refused: Nope isn't running");

    // A real launch answers when the desktop has started the program.
    auto reply = test::fake(controller->webView())
                     .postMessage("zelk", test::pageMessage({ { "action", "system" }, { "op", "launch" }, { "app", "Safari" } },
                                              controller->webView().pageKey()));
    env.loop.runUntilIdle();
    EXPECT_FALSE(reply->answered);
    ASSERT_EQ(env.platform.apps.opened.size(), 1u);
    EXPECT_EQ(env.platform.apps.opened[0].entryId, "org.example.Safari");
    env.platform.apps.finishOpen();
    env.loop.runUntil([&] { return reply->answered; }, std::chrono::seconds(10));
    EXPECT_TRUE(reply->resolved);
    EXPECT_EQ(reply->value, "true");
}

TEST_F(SystemFamilyTest, ATestsLaunchesAddMadeUpWindows)
{
    setAccess("automation", true);
    controller->setTesting(true);
    env.platform.app.accessibilityTrusted = false;
    EXPECT_EQ(call("system", { { "op", "launch" }, { "app", "Safari" } }), true);
    EXPECT_EQ(call("system", { { "op", "launch" }, { "app", "Safari" } }), true);
    EXPECT_EQ(call("system", { { "op", "quit" }, { "app", "Mail" }, { "force", true } }), true);
    EXPECT_EQ(call("windows", { { "op", "list" } }), json::parse(R"([
        {"id": "TextEdit:1", "app": "TextEdit", "title": "Untitled", "x": 120, "y": 90, "width": 900, "height": 600},
        {"id": "Safari:1", "app": "Safari", "title": "Safari", "x": 180, "y": 130, "width": 900, "height": 600}
    ])"));
    EXPECT_EQ(testLog(), (std::vector<std::string> { "launch Safari (not in a test)", "launch Safari (not in a test)", "quit Mail (not in a test)" }));
    EXPECT_TRUE(env.platform.apps.opened.empty());
    EXPECT_FALSE(watchingGrant());
}

TEST_F(SystemFamilyTest, MadeUpWindowsStartWithTextEditAndSkipItsName)
{
    EXPECT_EQ(sys::madeUpWindows({}), json::parse(R"([
        {"id": "TextEdit:1", "app": "TextEdit", "title": "Untitled", "x": 120, "y": 90, "width": 900, "height": 600}])"));
    auto windows = sys::madeUpWindows({ "Mail", "TextEdit", "Maps" });
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[2], json::parse(R"({"id": "Maps:1", "app": "Maps", "title": "Maps", "x": 240, "y": 170, "width": 900, "height": 600})"));
}

TEST_F(SystemFamilyTest, KeepAwakeHoldsByDefaultAndAnswersTrueWhateverTheHoldDid)
{
    struct Case {
        json body;
        std::size_t held;
        std::size_t display;
    };
    std::vector<Case> cases = {
        { json::object(), 1, 0 },
        { { { "on", "no" }, { "display", true } }, 1, 1 },
        { { { "on", false } }, 0, 0 },
        { { { "on", true }, { "display", "yes" } }, 1, 0 },
    };
    for (const auto& c : cases) {
        auto body = c.body;
        body["op"] = "keepAwake";
        EXPECT_EQ(call("system", body), true) << body.dump();
        EXPECT_EQ(env.platform.assertions.held.size(), c.held) << body.dump();
        EXPECT_EQ(env.platform.assertions.display.size(), c.display) << body.dump();
    }
    env.platform.assertions.refuse = true;
    EXPECT_EQ(call("system", { { "op", "keepAwake" } }), true);

    controller->setTesting(true);
    env.platform.assertions.refuse = false;
    EXPECT_EQ(call("system", { { "op", "keepAwake" }, { "display", true } }), true);
    EXPECT_EQ(call("system", { { "op", "keepAwake" }, { "on", false } }), true);
    EXPECT_TRUE(env.platform.assertions.held.empty());
    EXPECT_EQ(testLog(), (std::vector<std::string> { "keep awake on (not in a test)", "keep awake off (not in a test)" }));
}

TEST_F(SystemFamilyTest, PickColorAnswersThePickedColourOrNull)
{
    auto& eyedropper = env.platform.eyedropper;
    struct Case {
        std::optional<platform::SampledColor> picked;
        json answer;
    };
    std::vector<Case> cases = {
        { platform::SampledColor { 1, 0, 0 }, "#ff0000" },
        { platform::SampledColor { 0.5, 0.5, 0.5 }, "#808080" },
        { std::nullopt, nullptr },
    };
    for (const auto& c : cases) {
        // Each pick after the person's click that came after the last one.
        env.loop.advanceBy(1s);
        env.platform.keyboard.pressMouse(platform::fake::FakeEventMonitors::Button::Left, controller->window().windowNumber());
        auto reply = test::fake(controller->webView()).postMessage("zelk", test::pageMessage({ { "action", "pickColor" } }, controller->webView().pageKey()));
        env.loop.runUntilIdle();
        ASSERT_TRUE(eyedropper.isPicking());
        EXPECT_FALSE(reply->answered);
        eyedropper.answer(c.picked);
        env.loop.runUntil([&] { return reply->answered; }, std::chrono::seconds(10));
        EXPECT_TRUE(reply->resolved);
        EXPECT_EQ(json::parse(reply->value), c.answer);
    }

    controller->setTesting(true);
    EXPECT_EQ(call("pickColor"), "#3b82f6");
    EXPECT_EQ(eyedropper.picks, 3);
    EXPECT_EQ(testLog(), (std::vector<std::string> { "eyedropper (a test picks #3b82f6)" }));
}

// A hidden page that picks again after each answer would hold the pointer and
// the keyboard for good.
TEST_F(SystemFamilyTest, APickNeedsThePersonsInputSinceTheLastOneRunsAloneAndEndsAfterTheLimit)
{
    auto& eyedropper = env.platform.eyedropper;
    const json kNoPerson = "refused: pickColor only works right after the person clicks or presses a key in the app, "
                           "or opens it with its shortcut";
    auto click = [&] { env.platform.keyboard.pressMouse(platform::fake::FakeEventMonitors::Button::Left, controller->window().windowNumber()); };
    auto start = [&] {
        return test::fake(controller->webView()).postMessage("zelk", test::pageMessage({ { "action", "pickColor" } }, controller->webView().pageKey()));
    };

    EXPECT_EQ(call("pickColor"), kNoPerson);
    click();
    env.loop.advanceBy(6s);
    EXPECT_EQ(call("pickColor"), kNoPerson) << "clicked 6 s ago";
    EXPECT_EQ(eyedropper.picks, 0);

    click();
    env.loop.advanceBy(1s);
    auto first = start();
    env.loop.runUntilIdle();
    ASSERT_TRUE(eyedropper.isPicking());
    click();
    EXPECT_EQ(call("pickColor"), "refused: pickColor: a colour pick is already running");
    EXPECT_EQ(eyedropper.picks, 1) << "the running pick goes on";

    // The click that picks is the pick's own input, not a new one in the app.
    click();
    eyedropper.answer(platform::SampledColor { 1, 0, 0 });
    env.loop.runUntilIdle();
    EXPECT_EQ(first->value, "\"#ff0000\"");
    EXPECT_EQ(call("pickColor"), kNoPerson);
    env.loop.advanceBy(1s);
    EXPECT_EQ(call("pickColor"), kNoPerson);

    // A pick left alone ends after the limit and lets go.
    click();
    auto alone = start();
    env.loop.runUntilIdle();
    ASSERT_TRUE(eyedropper.isPicking());
    env.loop.advanceBy(sys::ColorPick::kLimit - 1s);
    EXPECT_TRUE(eyedropper.isPicking());
    EXPECT_FALSE(alone->answered);
    env.loop.advanceBy(1s);
    EXPECT_FALSE(eyedropper.isPicking());
    ASSERT_TRUE(alone->answered);
    EXPECT_EQ(alone->value, "null");
    EXPECT_EQ(eyedropper.picks, 2);
}

TEST_F(SystemFamilyTest, ColoursAreRoundedHalfAwayFromZeroAndHeld)
{
    struct Case {
        platform::SampledColor color;
        std::string hex;
    };
    std::vector<Case> cases = {
        { { 0, 0, 0 }, "#000000" },
        { { 1, 1, 1 }, "#ffffff" },
        { { 0.5, 0.25, 0.75 }, "#8040bf" },
        { { 0.5 / 255, 1.5 / 255, 2.49 / 255 }, "#010202" },
        { { 1.2, -0.1, std::nan("") }, "#ff0000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::colorHex(c.color), c.hex);
}

// A desktop that never lets a program read or move others' (a Wayland
// session) is the reason, not a setting the person could change.
TEST_F(SystemFamilyTest, WhereTheDesktopNeverAllowsItTheRefusalSaysWhy)
{
    setAccess("automation", true);
    env.platform.app.accessibilityTrusted = false;
    env.platform.app.otherProgramsRefusalText = "this session lets no program read others";
    struct Case {
        const char* action;
        json body;
        std::string answer;
    };
    const Case cases[] = {
        { "system", { { "op", "focused" } }, "refused: knowing where the cursor is can't work here: this session lets no program read others" },
        { "windows", { { "op", "list" } }, "refused: moving other apps' windows can't work here: this session lets no program read others" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.action, c.body), c.answer) << c.action;
}

TEST_F(SystemFamilyTest, WindowsNeedAutomationAndAccessibility)
{
    controller->setTesting(true);
    EXPECT_EQ(call("windows", { { "op", "place" }, { "id", "TextEdit:1" }, { "to", "right" } }), kAutomationOff);
    controller->setTesting(false);
    EXPECT_EQ(call("windows", { { "op", "list" } }), kAutomationOff);

    setAccess("automation", true);
    env.platform.app.accessibilityTrusted = false;
    EXPECT_EQ(call("windows", { { "op", "list" } }),
        "refused: this computer doesn't let ZelkAI move other apps' windows yet: the desktop's accessibility settings");
    EXPECT_TRUE(watchingGrant());

    env.platform.app.accessibilityTrusted = true;
    EXPECT_EQ(call("windows", { { "op", "shake" } }), kWindowsUsage);
    EXPECT_EQ(call("windows", json::object()), kWindowsUsage);
    EXPECT_TRUE(call("windows", { { "op", "list" } }).is_array());
    EXPECT_EQ(call("windows", { { "op", "focus" }, { "id", "Nowhere:1" } }), "refused: no window Nowhere:1");
    EXPECT_TRUE(testLog().empty());
}

TEST_F(SystemFamilyTest, ATestLogsWindowOpsWithWhereTo)
{
    setAccess("automation", true);
    controller->setTesting(true);
    struct Case {
        json body;
        std::string line;
    };
    std::vector<Case> cases = {
        { { { "op", "place" }, { "id", "TextEdit:1" }, { "to", "right" } }, "window place TextEdit:1 → right (not in a test)" },
        { { { "op", "place" }, { "id", "TextEdit:1" }, { "to", { { "x", 10 } } } }, "window place TextEdit:1 → {\"x\":10} (not in a test)" },
        { { { "op", "place" }, { "id", "TextEdit:1" }, { "to", "" } }, "window place TextEdit:1 (not in a test)" },
        { { { "op", "focus" }, { "id", "Safari:1" } }, "window focus Safari:1 (not in a test)" },
        { { { "op", "shake" }, { "id", 3 } }, "window shake  (not in a test)" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("windows", c.body), true) << c.body.dump();
        ASSERT_FALSE(testLog().empty());
        EXPECT_EQ(testLog().back(), c.line);
    }
}

// ocr reads a file the person gave, by its id, or one inside the app's folder.
TEST_F(SystemFamilyTest, OcrTakesAFileIdOrAFileInsideTheAppFolder)
{
    test::writeFile(folder() / "notes.txt", "not a picture");
    test::writeFile(folder().parent_path() / "x.png", "outside");
    test::writeFile(home() / "secret.png", "outside");
    fs::create_symlink(home() / "secret.png", folder() / "link.png");
    fs::create_directories(folder() / "shots");

    for (const auto& source : std::vector<json> { "", "../x.png", "missing.png", "link.png", "shots", ".", 5, nullptr })
        EXPECT_EQ(call("ocr", { { "source", source } }), kOcrUsage) << source.dump();
    EXPECT_EQ(call("ocr"), kOcrUsage);

    // Accepted files reach the recognizer, which finds no picture in them.
    EXPECT_EQ(call("ocr", { { "source", "notes.txt" } }), "refused: notes.txt isn't an image");
    EXPECT_EQ(call("ocr", { { "source", "shots/../notes.txt" }, { "languages", json::array({ "en" }) } }), "refused: notes.txt isn't an image");
    // A known id is taken without looking for its file first; an unknown one is no path either.
    auto id = files::FileHandles("sample").fileIdForPath(home() / "gone.png");
    EXPECT_EQ(call("ocr", { { "source", id } }), "refused: gone.png isn't an image");
    EXPECT_EQ(call("ocr", { { "source", "f_000000000000" } }), kOcrUsage);
}

} // namespace
