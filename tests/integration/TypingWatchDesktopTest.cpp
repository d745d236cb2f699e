#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/OtherWindows.h"
#include "support/TestFiles.h"
#include "system/TypingWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;
using sys::TypingWatch;

// The app "typist" with the typing access, its page keeping every `typing`
// event with the time it came; other programs on the accessibility bus.
struct TypingWatchDesktopTest : testing::Test, test::DesktopEnvironment {
    TypingWatchDesktopTest()
        : DesktopEnvironment("app.zelkai.TypingWatchTest",
            R"({"CFBundleIdentifier":"app.zelkai.TypingWatchTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        bridge::installBridge();
        bridge::installBackgroundRunner();
        kind.id = "typist";
        defaults.set("ZelkAICreatedApps", std::vector<std::string> { "typist" });
    }
    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        auto folder = home.path() / "apps" / "typist";
        test::writeFile(folder / "index.html",
            "<!doctype html><html><body><script>window.typed = [];"
            "addEventListener('zelk:typing', e => typed.push({at: Date.now(), detail: e.detail}));"
            "zelk.ready();</script></body></html>");
        test::writeFile(folder / "background.js", "window.typed = []; addEventListener('zelk:typing', e => typed.push(e.detail));");
        host::ExperienceSettings("typist").saveAppSettings({ { "typing", "on" } });
        auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "typist");
        controller->clearWebCache();
        typist = controller.get();
        host::AppControllers::shared().addController("typist", std::move(controller));
        typist->presentWindow();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(typist->webView().view(), "window.typed.length") == "0"; }, 60s));
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            auto* background = typist->backgroundWebView();
            return background && test::evaluateInPage(background->view(), "window.typed.length") == "0";
        }, 60s));
    }
    void TearDown() override
    {
        for (int pid : programs)
            test::endProgram(pid);
    }

    // Starts a program with the accessibility bridge on (the desktop of the
    // tests has it off for everything else); waits until `ready`.
    int start(std::vector<std::string> arguments, const std::function<bool()>& ready)
    {
        int pid = test::startWithAccessibility(arguments);
        EXPECT_NE(pid, 0) << arguments[0];
        if (pid == 0)
            return 0;
        programs.push_back(pid);
        EXPECT_TRUE(test::runMainLoopUntil(ready, 60s)) << arguments[0] << " never got ready";
        return pid;
    }
    // The entry helper's form, its entry with the keyboard; its window.
    std::uint64_t startForm()
    {
        formLog = home.path() / ("form-" + std::to_string(programs.size()) + ".log");
        start({ ZELKAI_ENTRY_HELPER, formLog.string(), "form" }, [&] { return !test::helperWindow(formLog).empty(); });
        auto window = std::stoull(test::helperWindow(formLog));
        bringToFront(window);
        return window;
    }
    void bringToFront(std::uint64_t window)
    {
        platform.otherWindows().activateWindow(window);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return platform.otherWindows().activeWindow() == window; }));
    }
    // The window of a program the test started.
    std::uint64_t windowOf(int pid)
    {
        std::uint64_t found = 0;
        test::runMainLoopUntil([&] {
            for (const auto& window : platform.otherWindows().windowList())
                if (window.processId == pid && window.normal)
                    found = window.id;
            return found != 0;
        });
        return found;
    }
    // Waits until the field the watcher would read holds the text.
    bool fieldHolds(const std::string& text)
    {
        return test::runMainLoopUntil([&] {
            auto field = TypingWatch::shared().focusedField();
            return field && field->text == text;
        }, 30s);
    }
    // Waits until the form's entry has taken the keys that leave it holding the text.
    bool formTook(size_t changes, const std::string& text)
    {
        return test::runMainLoopUntil([&] {
            auto lines = test::helperLines(formLog, "text ");
            return lines.size() >= changes && lines.back() == "text " + text;
        });
    }
    // Runs the loop for longer than a text must stay still to be told, so
    // that a text told wrongly comes before whatever the test does next.
    void staysStill()
    {
        auto end = std::chrono::steady_clock::now() + TypingWatch::kStill + 2 * TypingWatch::kTick;
        test::runMainLoopUntil([&] { return std::chrono::steady_clock::now() >= end; }, 30s);
    }

    // The `typing` events the page heard, oldest first: {at, detail}, `at`
    // in milliseconds since 1970.
    std::vector<json> typed()
    {
        auto value = json::parse(test::evaluateInPage(typist->webView().view(), "window.typed"), nullptr, false);
        return value.is_array() ? value.get<std::vector<json>>() : std::vector<json> {};
    }
    // Runs the loop until the page has heard an event the last call did
    // not take that `wanted` accepts; the events since the last call.
    std::vector<json> heardUntil(const std::function<bool(const json& detail)>& wanted)
    {
        std::vector<json> all;
        test::runMainLoopUntil([&] {
            all = typed();
            return std::any_of(all.begin() + std::min(taken, all.size()), all.end(), [&](const json& event) { return wanted(event["detail"]); });
        }, 30s);
        std::vector<json> fresh(all.begin() + std::min(taken, all.size()), all.end());
        taken = all.size();
        return fresh;
    }
    // What the background page heard: the details.
    std::vector<json> backgroundHeard()
    {
        auto value = json::parse(test::evaluateInPage(typist->backgroundWebView()->view(), "window.typed"), nullptr, false);
        return value.is_array() ? value.get<std::vector<json>>() : std::vector<json> {};
    }
    static bool isText(const json& detail) { return detail.contains("text") && detail["text"].is_string(); }
    static bool isLeft(const json& detail) { return detail.contains("text") && detail["text"].is_null(); }
    static long long nowMilliseconds()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    registry::ZelkAIApps::Kind kind;
    Controller* typist = nullptr;
    std::vector<int> programs;
    std::filesystem::path formLog;
    // How many of the page's events the test has looked at.
    size_t taken = 0;
};

TEST_F(TypingWatchDesktopTest, AnEditorsTextIsCountedInUtf16UnitsUpToTheLongest)
{
    // mousepad, a third-party editor: its text view is the field.
    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        { std::string(20000, 'a'), true },
        { std::string(20001, 'a'), false },
    };
    for (const auto& c : cases) {
        auto file = home.path() / ("text-" + std::to_string(c.text.size()) + ".txt");
        test::writeFile(file, c.text);
        int pid = start({ "mousepad", "--disable-server", file.string() }, [&] {
            auto front = platform.application().frontmostApplication();
            return front && !front->isThisProgram && front->processId != getpid()
                && TypingWatch::shared().focusedField().has_value() == c.read && (!c.read || TypingWatch::shared().focusedField()->text == c.text);
        });
        EXPECT_NE(pid, 0);
        EXPECT_EQ(TypingWatch::shared().focusedField().has_value(), c.read) << c.text.size();
        // Ended here, so that the tear-down never signals a pid used again since.
        test::endProgram(pid);
        std::erase(programs, pid);
    }

    // "a😀b": the bus counts characters, the page UTF-16 units.
    auto file = home.path() / "emoji.txt";
    test::writeFile(file, "a😀b");
    start({ "mousepad", "--disable-server", file.string() }, [&] { return fieldHolds("a😀b"); });
    ASSERT_TRUE(test::xdotool({ "key", "ctrl+Home", "Right", "shift+Right" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto field = TypingWatch::shared().focusedField();
        return field && field->selectionLength > 0;
    }));
    auto field = TypingWatch::shared().focusedField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->selectionStart, 1);
    EXPECT_EQ(field->selectionLength, 2);
    ASSERT_TRUE(test::xdotool({ "key", "ctrl+End" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto at = TypingWatch::shared().focusedField();
        return at && at->selectionStart == 4 && at->selectionLength == 0;
    }));
}

TEST_F(TypingWatchDesktopTest, ThisProgramsWindowAndAButtonAreNoField)
{
    auto window = startForm();
    ASSERT_TRUE(fieldHolds(""));
    // Our own window in front.
    typist->presentWindow();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return platform.otherWindows().activeWindow() != window; }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !TypingWatch::shared().focusedField(); }));
    // The helper's button.
    bringToFront(window);
    ASSERT_TRUE(fieldHolds(""));
    ASSERT_TRUE(test::xdotool({ "key", "Tab", "Tab" }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !TypingWatch::shared().focusedField(); }));
}

TEST_F(TypingWatchDesktopTest, WhatIsTypedIsHeardOnceStillAndLeavingTextFieldsOnce)
{
    // An editor behind, holding a text; the form in front, the keyboard in its blank entry.
    auto notes = home.path() / "notes.txt";
    test::writeFile(notes, "notes");
    int editor = start({ "mousepad", "--disable-server", notes.string() }, [&] { return fieldHolds("notes"); });
    auto editorWindow = windowOf(editor);
    ASSERT_NE(editorWindow, 0u);
    auto form = startForm();
    ASSERT_TRUE(fieldHolds(""));
    auto& watch = TypingWatch::shared();
    watch.refreshTypingWatch();
    ASSERT_TRUE(watch.isRunning());

    // The blank entry is never told: the first thing heard is the typed word.
    staysStill();
    auto keysFrom = nowMilliseconds();
    ASSERT_TRUE(test::xdotool({ "type", "hello" }));
    auto heard = heardUntil(isText);
    ASSERT_EQ(heard.size(), 1u) << json(heard);
    auto hello = heard[0]["detail"];
    EXPECT_EQ(hello["text"], "hello");
    EXPECT_EQ(hello["selection"], (json { { "start", 5 }, { "length", 0 } }));
    EXPECT_GT(hello["frame"]["width"], 0);
    EXPECT_GT(hello["frame"]["height"], 0);
    EXPECT_GE(heard[0]["at"].get<long long>() - keysFrom, TypingWatch::kStill.count());
    const json left { { "app", hello["app"] }, { "bundleId", hello["bundleId"] }, { "text", nullptr } };

    // Typing more: "typing again" once, then both words once they are still.
    keysFrom = nowMilliseconds();
    ASSERT_TRUE(test::xdotool({ "type", " world" }));
    heard = heardUntil(isText);
    ASSERT_EQ(heard.size(), 2u) << json(heard);
    EXPECT_EQ(heard[0]["detail"], (json { { "app", hello["app"] }, { "bundleId", hello["bundleId"] }, { "field", hello["field"] }, { "typing", true } }));
    EXPECT_EQ(heard[1]["detail"]["text"], "hello world");
    EXPECT_EQ(heard[1]["detail"]["selection"], (json { { "start", 11 }, { "length", 0 } }));
    EXPECT_EQ(heard[1]["detail"]["field"], hello["field"]);
    EXPECT_GE(heard[1]["at"].get<long long>() - keysFrom, TypingWatch::kStill.count());

    // A character deleted and typed again, then still: the text was told
    // already (a tick that saw the deletion may say "typing again").
    auto changes = test::helperLines(formLog, "text ").size();
    ASSERT_TRUE(test::xdotool({ "key", "BackSpace", "d" }));
    ASSERT_TRUE(formTook(changes + 2, "hello world"));
    staysStill();
    // Into the password entry: the person left text fields.
    ASSERT_TRUE(test::xdotool({ "key", "Tab" }));
    heard = heardUntil(isLeft);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back()["detail"], left);
    heard.pop_back();
    EXPECT_LE(heard.size(), 1u) << json(heard);
    for (const auto& event : heard)
        EXPECT_EQ(event["detail"]["typing"], true) << event;

    // In and out of text fields: a field entered is told its text once it has
    // been still, one left; straight from a field into another program's
    // field only the new text.
    struct Step {
        const char* name;
        std::function<void()> go;
        json text; // null: the left event
    };
    const Step steps[] = {
        { "back into the entry", [&] { EXPECT_TRUE(test::xdotool({ "key", "shift+Tab" })); }, "hello world" },
        { "onto the button", [&] { EXPECT_TRUE(test::xdotool({ "key", "shift+Tab" })); }, nullptr },
        { "into the entry again", [&] { EXPECT_TRUE(test::xdotool({ "key", "Tab" })); }, "hello world" },
        { "onto this program's window", [&] { typist->presentWindow(); }, nullptr },
        { "back to the form", [&] { bringToFront(form); }, "hello world" },
        { "into the editor's text", [&] { bringToFront(editorWindow); }, "notes" },
    };
    for (const auto& step : steps) {
        auto from = nowMilliseconds();
        step.go();
        heard = heardUntil([&](const json& detail) { return isText(detail) || isLeft(detail); });
        ASSERT_EQ(heard.size(), 1u) << step.name << ": " << json(heard);
        const auto& detail = heard[0]["detail"];
        if (step.text.is_null()) {
            EXPECT_EQ(detail, left) << step.name;
            continue;
        }
        EXPECT_EQ(detail["text"], step.text) << step.name;
        EXPECT_GE(heard[0]["at"].get<long long>() - from, TypingWatch::kStill.count()) << step.name;
    }
    auto editorText = heard[0]["detail"];
    EXPECT_NE(editorText["app"], hello["app"]);

    // The window closed, the background page hears on: it heard every event.
    std::vector<json> details;
    for (const auto& event : typed())
        details.push_back(event["detail"]);
    typist->closeApp();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !typist->window().isVisible(); }));
    ASSERT_TRUE(test::xdotool({ "key", "ctrl+End" }));
    ASSERT_TRUE(test::xdotool({ "type", " more" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return backgroundHeard().size() >= details.size() + 2; }, 30s));
    details.push_back({ { "app", editorText["app"] }, { "bundleId", editorText["bundleId"] }, { "field", editorText["field"] }, { "typing", true } });
    auto heardBehind = backgroundHeard();
    ASSERT_EQ(heardBehind.size(), details.size() + 1) << json(heardBehind);
    EXPECT_EQ(heardBehind.back()["text"], "notes more");
    heardBehind.pop_back();
    EXPECT_EQ(heardBehind, details);
}

} // namespace
