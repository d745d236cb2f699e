#include "host/HostTestSupport.h"

#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/AppLifecycleObserver.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperiencePanel.h"
#include "system/TypingWatch.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;
using platform::fake::FakeControl;
using sys::TypingWatch;

// Apps "typist" (typing on) and "quiet" (typing off); "Editor" in front with
// the keyboard in a text entry.
struct TypingWatchTest : testing::Test {
    TypingWatchTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "typist", "quiet" });
        for (const char* id : { "typist", "quiet" }) {
            auto folder = env.home.path() / "apps" / id;
            test::writeFile(folder / "index.html", "<p>app</p>");
            auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, id);
            controller->clearWebCache();
            host::AppControllers::shared().addController(id, std::move(controller));
        }
        env.loop.runUntilIdle();
        host::ExperienceSettings("typist").saveAppSettings({ { "typing", "on" } });
        env.platform.app.otherFrontmost = editor;
        entry("");
    }

    Controller& app(const std::string& id) { return *host::AppControllers::shared().cachedController(id); }
    // The `typing` events the app's main page heard, oldest first.
    std::vector<json> heard(const std::string& id = "typist")
    {
        std::string prefix = "window.dispatchEvent(new CustomEvent(\"zelk:typing\", {detail: ";
        std::vector<json> events;
        for (const auto& script : test::fake(app(id).webView()).evaluatedScripts)
            if (script.rfind(prefix, 0) == 0)
                events.push_back(json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 6))[0]);
        return events;
    }
    // The keyboard in an entry of `pid` holding the text, the caret at its end.
    FakeControl& entry(const std::string& text, int pid = 101, const std::string& path = "/entry")
    {
        FakeControl control;
        control.role = "entry";
        control.editableText = true;
        control.busName = ":1." + std::to_string(pid);
        control.path = path;
        control.text = text;
        control.caret = static_cast<long>(TypingWatch::utf16Length(text));
        env.platform.controls.focused[pid] = control;
        return env.platform.controls.focused[pid];
    }
    // The person types: the text changes, the caret stays at its end.
    void type(const std::string& text)
    {
        env.platform.controls.focused[101].text = text;
        env.platform.controls.focused[101].caret = static_cast<long>(TypingWatch::utf16Length(text));
    }
    void tick(int ticks = 1) { env.loop.advanceBy(TypingWatch::kTick * ticks); }
    json field(const std::string& app, const std::string& bundleId, const std::string& text, long start, long length = 0)
    {
        return { { "app", app }, { "bundleId", bundleId }, { "text", text }, { "selection", { { "start", start }, { "length", length } } } };
    }
    // The event without its frame and field identifier.
    static json withoutPlace(json event)
    {
        event.erase("frame");
        event.erase("field");
        return event;
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    platform::RunningApplication editor { 101, false, std::string("org.example.Editor"), std::string("Editor"), 11 };
    TypingWatch& watch = TypingWatch::shared();
};

TEST_F(TypingWatchTest, RunsWhileAnAppThatIsOnHasTypingAndTheProgramMayRead)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        bool offForAll;
        bool trusted;
        bool running;
    };
    const Case cases[] = {
        { "typing on", { { "typing", "on" } }, false, true, true },
        { "typing off", {}, false, true, false },
        { "another word", { { "typing", "On" } }, false, true, false },
        { "app off", { { "typing", "on" }, { "on", "off" } }, false, true, false },
        { "off for all apps", { { "typing", "on" } }, true, true, false },
        { "no Accessibility", { { "typing", "on" } }, false, false, false },
    };
    for (const auto& c : cases) {
        host::ExperienceSettings("typist").saveAppSettings(c.settings);
        env.defaults.set("AccessOffForAll.typing", c.offForAll);
        env.platform.app.accessibilityTrusted = c.trusted;
        watch.refreshTypingWatch();
        EXPECT_EQ(watch.isRunning(), c.running) << c.name;
        auto targets = watch.typingTargets();
        EXPECT_EQ(targets.size(), c.settings.count("typing") && c.settings.at("typing") == "on" && !c.offForAll && !c.settings.count("on") ? 1u : 0u) << c.name;
    }
}

TEST_F(TypingWatchTest, SendsATextOnceItHasBeenStillAndTellsOnceWhenTypingGoesOn)
{
    type("hello");
    watch.refreshTypingWatch();
    // The tick that finds the field starts the wait; 1.2 s later it is sent.
    tick(3);
    EXPECT_TRUE(heard().empty());
    tick();
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(withoutPlace(heard()[0]), field("Editor", "org.example.Editor", "hello", 5));

    // Typing again: one event at the first tick that sees it, none at the next changes.
    type("hello w");
    tick();
    ASSERT_EQ(heard().size(), 2u);
    EXPECT_EQ(heard()[1], (json { { "app", "Editor" }, { "bundleId", "org.example.Editor" }, { "field", heard()[0]["field"] }, { "typing", true } }));
    type("hello wo");
    tick();
    type("hello world");
    tick();
    tick(2);
    EXPECT_EQ(heard().size(), 2u);
    tick();
    ASSERT_EQ(heard().size(), 3u);
    EXPECT_EQ(withoutPlace(heard()[2]), field("Editor", "org.example.Editor", "hello world", 11));
    // Still: never sent twice.
    tick(10);
    EXPECT_EQ(heard().size(), 3u);
    // Only the typing app hears it.
    EXPECT_TRUE(heard("quiet").empty());
}

TEST_F(TypingWatchTest, ATextIsSentOnceStillFromItsLastChangeNotFromTheTickThatSawIt)
{
    // The bus tells each change as it happens; the last key falls at some
    // point between two ticks.
    struct Case {
        const char* name;
        std::chrono::milliseconds afterTick;
    };
    const Case cases[] = {
        { "just after a tick", 20ms },
        { "mid-way", 200ms },
        { "just before a tick", 380ms },
    };
    watch.refreshTypingWatch();
    auto started = env.loop.now();
    tick();
    std::string text;
    for (const auto& c : cases) {
        auto before = heard().size();
        env.loop.advanceBy(c.afterTick);
        text += text.empty() ? "word" : " word";
        type(text);
        env.platform.controls.tellTextChanged(env.platform.controls.focused[101]);
        env.loop.advanceBy(TypingWatch::kStill - 1ms);
        auto told = heard();
        ASSERT_LE(told.size(), before + 1) << c.name;
        EXPECT_FALSE(told.size() > before && told.back().contains("text")) << c.name << ": told before it was still";
        env.loop.advanceBy(1ms);
        told = heard();
        ASSERT_FALSE(told.empty()) << c.name;
        EXPECT_EQ(told.back()["text"], text) << c.name;
        // Back in step with the ticks for the next case.
        tick(4);
        EXPECT_EQ(heard().size(), told.size()) << c.name;
        env.loop.advanceBy(TypingWatch::kTick - (env.loop.now() - started) % TypingWatch::kTick);
    }
}

TEST_F(TypingWatchTest, WhatIsAlreadyThereIsSentButBlankAndUnchangedTextsAreNot)
{
    // A field that already holds text: sent without any typing.
    type("Dear Sam,");
    watch.refreshTypingWatch();
    tick(4);
    ASSERT_EQ(heard().size(), 1u);
    EXPECT_EQ(heard()[0]["text"], "Dear Sam,");

    // A character deleted and typed again within 1.2 s: the text is the one sent.
    type("Dear Sam");
    tick();
    type("Dear Sam,");
    tick(8);
    ASSERT_EQ(heard().size(), 2u);
    EXPECT_EQ(heard()[1]["typing"], true);

    // Another field holding only blanks and line ends.
    entry(" \n\t ", 101, "/notes");
    tick(8);
    EXPECT_EQ(heard().size(), 2u);
}

TEST_F(TypingWatchTest, LeavingTextFieldsIsToldOnceMovingBetweenThemIsNot)
{
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        { "a button", [&] {
             env.platform.controls.focused[101].role = "push button";
             env.platform.controls.focused[101].editableText = false;
         } },
        { "a password entry", [&] { env.platform.controls.focused[101].role = "password text"; } },
        { "a check box with text", [&] { env.platform.controls.focused[101].role = "check box"; } },
        { "this program's window", [&] { env.platform.app.otherFrontmost = platform::RunningApplication { getpid(), true }; } },
        { "nothing in front", [&] { env.platform.app.otherFrontmost.reset(); } },
    };
    watch.refreshTypingWatch();
    for (const auto& c : cases) {
        env.platform.app.otherFrontmost = editor;
        entry(std::string("text before ") + c.name);
        tick(5);
        auto before = heard().size();
        c.leave();
        tick(5);
        ASSERT_EQ(heard().size(), before + 1) << c.name;
        EXPECT_EQ(heard().back(), (json { { "app", "Editor" }, { "bundleId", "org.example.Editor" }, { "text", nullptr } })) << c.name;
    }

    // Straight into a field of another program: no left event, its text follows.
    env.platform.app.otherFrontmost = editor;
    entry("first");
    tick(5);
    auto before = heard().size();
    env.platform.app.otherFrontmost = platform::RunningApplication { 202, false, std::nullopt, std::string("Mail"), 21 };
    entry("second", 202);
    tick(5);
    ASSERT_EQ(heard().size(), before + 1);
    EXPECT_EQ(withoutPlace(heard().back()), field("Mail", "", "second", 6));
    EXPECT_NE(heard().back()["field"], heard()[before - 1]["field"]);
}

TEST_F(TypingWatchTest, TheKeyboardBetweenProgramsForOneTickIsNoLeaving)
{
    // The desktop's hand-over from one program to the next, seen by one tick.
    platform::RunningApplication mail { 202, false, std::nullopt, std::string("Mail"), 21 };
    struct Case {
        const char* name;
        std::function<void()> between;
    };
    const Case cases[] = {
        { "nothing in front", [&] { env.platform.app.otherFrontmost.reset(); } },
        { "the program leaving has let go", [&] { env.platform.controls.focused.erase(101); } },
        { "the program coming has not taken it yet", [&] {
             env.platform.app.otherFrontmost = mail;
             env.platform.controls.focused.erase(202);
         } },
    };
    watch.refreshTypingWatch();
    for (const auto& c : cases) {
        env.platform.app.otherFrontmost = editor;
        entry(std::string("before ") + c.name);
        tick(5);
        auto before = heard().size();
        c.between();
        tick();
        env.platform.app.otherFrontmost = mail;
        entry(std::string("after ") + c.name, 202);
        tick(4);
        ASSERT_EQ(heard().size(), before + 1) << c.name;
        EXPECT_EQ(heard().back()["text"], std::string("after ") + c.name);
    }

    // Nobody takes it at the next tick either: the person left text fields.
    env.platform.app.otherFrontmost = editor;
    entry("last");
    tick(5);
    auto before = heard().size();
    env.platform.app.otherFrontmost.reset();
    tick();
    EXPECT_EQ(heard().size(), before);
    tick();
    ASSERT_EQ(heard().size(), before + 1);
    EXPECT_EQ(heard().back(), (json { { "app", "Editor" }, { "bundleId", "org.example.Editor" }, { "text", nullptr } }));
}

TEST_F(TypingWatchTest, TextsAreCountedInUtf16UnitsUpToTheLongest)
{
    // 20,000 units are read, 20,001 are not; an emoji is two.
    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        { std::string(20000, 'a'), true },
        { std::string(20001, 'a'), false },
        { std::string(19998, 'a') + "😀", true },
        { std::string(19999, 'a') + "😀", false },
    };
    for (const auto& c : cases) {
        entry(c.text);
        auto field = watch.focusedField();
        EXPECT_EQ(field.has_value(), c.read) << c.text.size();
    }

    // "a😀b": the bus counts characters, pages count units.
    auto& control = entry("a😀b");
    control.selection = platform::AccessibleElement::CharacterRange { 1, 3 };
    auto field = watch.focusedField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->selectionStart, 1);
    EXPECT_EQ(field->selectionLength, 3);
    control.selection.reset();
    control.caret = 2;
    field = watch.focusedField();
    EXPECT_EQ(field->selectionStart, 3);
    EXPECT_EQ(field->selectionLength, 0);
    // Neither a selection nor a caret: the end.
    control.caret.reset();
    field = watch.focusedField();
    EXPECT_EQ(field->selectionStart, 4);
}

TEST_F(TypingWatchTest, FieldsAreTextRolesOrEditableTextOutsideControlsThatTakeNone)
{
    struct Case {
        std::string role;
        bool editableText;
        bool field;
    };
    const Case cases[] = {
        { "entry", false, true },
        { "text", false, true },
        { "paragraph", false, true },
        { "combo box", false, true },
        { "section", true, true },
        { "section", false, false },
        { "document web", true, false },
        { "slider", true, false },
        { "check box", true, false },
        { "radio button", true, false },
        { "push button menu", true, false },
        { "password text", true, false },
    };
    for (const auto& c : cases) {
        auto& control = entry("words");
        control.role = c.role;
        control.editableText = c.editableText;
        EXPECT_EQ(watch.focusedField().has_value(), c.field) << c.role;
    }
    // A control with no text to read.
    entry("x").text.reset();
    EXPECT_FALSE(watch.focusedField());
}

TEST_F(TypingWatchTest, TheFrameIsThePartInsideTheWindowMeasuredFromTheWorkArea)
{
    // The fake screen: 1440 x 900, its work area 25 points short at the top.
    // Frames are given y-up from the screen's bottom.
    struct Case {
        const char* name;
        std::optional<platform::Rect> frame, window;
        json expected;
    };
    const Case cases[] = {
        { "inside its window", platform::Rect { 100, 500, 300, 40 }, platform::Rect { 50, 300, 600, 400 },
            { { "x", 100 }, { "y", 335 }, { "width", 300 }, { "height", 40 } } },
        { "cut by its window", platform::Rect { 100, 500, 300, 40 }, platform::Rect { 0, 0, 200, 520 },
            { { "x", 100 }, { "y", 355 }, { "width", 100 }, { "height", 20 } } },
        { "outside its window", platform::Rect { 100, 500, 300, 40 }, platform::Rect { 1000, 0, 100, 100 },
            { { "x", 100 }, { "y", 335 }, { "width", 300 }, { "height", 40 } } },
        { "no window", platform::Rect { 100, 500, 300, 40 }, std::nullopt, { { "x", 100 }, { "y", 335 }, { "width", 300 }, { "height", 40 } } },
        { "unreadable", std::nullopt, platform::Rect { 50, 300, 600, 400 }, { { "x", 0 }, { "y", -25 }, { "width", 0 }, { "height", 0 } } },
    };
    for (const auto& c : cases) {
        auto& control = entry("words");
        control.frame = c.frame;
        control.windowFrame = c.window;
        auto field = watch.focusedField();
        ASSERT_TRUE(field) << c.name;
        EXPECT_EQ(watch.fieldDetail(*field)["frame"], c.expected) << c.name;
    }
}

TEST_F(TypingWatchTest, FramesOnScreenAreMeasuredFromTheirScreensWorkArea)
{
    // Primary 1440 x 900 with 25 points kept at the top; a second screen of
    // 1280 x 800 left of it, a 40-point panel at its bottom.
    std::vector<platform::Screen> screens { { { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } }, { { -1280, 0, 1280, 800 }, { -1280, 40, 1280, 760 } } };
    struct Case {
        platform::Rect rect; // top-left coordinates
        json expected;
    };
    const Case cases[] = {
        { { 100.5, 125.5, 300.4, 39.5 }, { { "x", 101 }, { "y", 101 }, { "width", 300 }, { "height", 40 } } },
        // On the second screen: small positive numbers.
        { { -1200, 120, 200, 30 }, { { "x", 80 }, { "y", 20 }, { "width", 200 }, { "height", 30 } } },
        // On no screen: measured from the primary one.
        { { 3000, 100, 10, 10 }, { { "x", 3000 }, { "y", 75 }, { "width", 10 }, { "height", 10 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypingWatch::frameOnScreen(c.rect, screens), c.expected) << c.rect.x;
    EXPECT_EQ(TypingWatch::frameOnScreen({ 1.5, 2.5, 3, 4 }, {}), (json { { "x", 1.5 }, { "y", 2.5 }, { "width", 3.0 }, { "height", 4.0 } }));
}

TEST_F(TypingWatchTest, TurningTypingOffStopsWithoutAWordAndOnStartsClean)
{
    type("hello");
    watch.refreshTypingWatch();
    tick(4);
    ASSERT_EQ(heard().size(), 1u);
    host::ExperienceSettings("typist").setAccess("typing", false);
    EXPECT_FALSE(watch.isRunning());
    tick(10);
    EXPECT_EQ(heard().size(), 1u);

    // The same field with the same text is a new field again.
    host::ExperienceSettings("typist").setAccess("typing", true);
    EXPECT_TRUE(watch.isRunning());
    tick(4);
    ASSERT_EQ(heard().size(), 2u);
    EXPECT_EQ(heard()[1]["text"], "hello");
}

TEST_F(TypingWatchTest, AppsSwitchedOnOrOffAndAnAccessibilityGrantRefreshIt)
{
    auto post = [&](const char* name) { env.notifications.post(core::Identity::shared().notificationName(name)); };
    host::ExperienceSettings("typist").saveAppSettings({ { "typing", "on" }, { "on", "off" } });
    post(core::kAppOnOffChanged);
    EXPECT_FALSE(watch.isRunning());
    host::ExperienceSettings("typist").saveAppSettings({ { "typing", "on" } });
    post(core::kAppOnOffChanged);
    EXPECT_TRUE(watch.isRunning());

    // Without Accessibility it stays stopped until the grant is told.
    env.platform.app.accessibilityTrusted = false;
    post(core::kAppOnOffChanged);
    EXPECT_FALSE(watch.isRunning());
    env.platform.app.accessibilityTrusted = true;
    post(core::kPermissionsDidChange);
    EXPECT_TRUE(watch.isRunning());

    env.platform.app.accessibilityTrusted = false;
    post(core::kAppOnOffChanged);
    env.platform.app.accessibilityTrusted = true;
    host::HostServices::shared().notify([&](host::AppLifecycleObserver& observer) { observer.accessibilityGranted(app("typist")); });
    EXPECT_TRUE(watch.isRunning());
}

TEST_F(TypingWatchTest, AnAppUnderABuilderTestHearsNoneOfThePersonsTyping)
{
    // "quiet" gets typing too and stays out of the test: it still hears.
    host::ExperienceSettings("quiet").saveAppSettings({ { "typing", "on" } });
    app("typist").testRunPart().armTest(std::nullopt);
    ASSERT_TRUE(app("typist").isTesting());
    type("my password hint");
    watch.refreshTypingWatch();
    tick(5);
    type("my password hint is");
    tick(5);
    env.platform.app.otherFrontmost.reset();
    tick(3);
    EXPECT_TRUE(heard("typist").empty());
    // Still, typing again, still again, and leaving.
    EXPECT_EQ(heard("quiet").size(), 4u);

    // Once the test is over the person's typing reaches it again.
    app("typist").testRunPart().endTest();
    env.platform.app.otherFrontmost = editor;
    type("back");
    tick(5);
    ASSERT_EQ(heard("typist").size(), 1u);
    EXPECT_EQ(heard("typist")[0]["text"], "back");
}

TEST_F(TypingWatchTest, TheBackgroundPageHearsItWithTheWindowClosed)
{
    auto& controller = app("typist");
    controller.setBackgroundWebView(controller.makeWebView(controller.backgroundPanel().window(), Controller::BecomesKey::No,
        Controller::Bridge::Yes, Controller::Throttling::Unthrottled));
    controller.installPageScripts(*controller.backgroundWebView());
    test::fake(*controller.backgroundWebView()).loadAppPage(env.home.path() / "apps" / "typist", ".support/page.html");
    ASSERT_FALSE(controller.window().isVisible());
    type("hello");
    watch.refreshTypingWatch();
    tick(4);
    type("hello again");
    tick(5);
    std::string prefix = "window.dispatchEvent(new CustomEvent(\"zelk:typing\", {detail: ";
    std::vector<json> events;
    for (const auto& script : test::fake(*controller.backgroundWebView()).evaluatedScripts)
        if (script.rfind(prefix, 0) == 0)
            events.push_back(json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 6))[0]);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["text"], "hello");
    EXPECT_EQ(events[1]["typing"], true);
    EXPECT_EQ(events[2]["text"], "hello again");
}

} // namespace
