#include "system/TypingFamily.h"

#include "bridge/BridgeDispatcher.h"
#include "core/CodePoints.h"
#include "host/ActivationPolicy.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "system/FieldEdits.h"
#include "system/KeyTyping.h"
#include "system/SystemFamilyFixture.h"
#include "system/TypingWatch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
using platform::fake::FakeControl;
using sys::TypingWatch;

constexpr const char* kTypingOff = "refused: reading what you type is off for this app: ask with `ACCESS: typing — why`";
constexpr const char* kNeedsAccessibility = "refused: reading what you type needs Accessibility: this computer asks for it once "
                                            "(the desktop's accessibility settings)";
constexpr const char* kUnknown = "refused: unknown typing call";
constexpr const char* kGone = "refused: that text isn't in the field any more";
constexpr const char* kChanged = "refused: the text changed there since: nothing was touched";
constexpr const char* kNotInFront = "refused: Editor isn't in front: change it there";
constexpr const char* kNotTaken = "refused: Editor didn't take the change: change it there";

// The sample app with the typing access calls the family; "Editor" (pid 101)
// is in front with the keyboard in an entry, and the typing watcher runs for
// a second app, "watcher", so that it knows the field the page heard of.
struct TypingFamilyTest : test::SystemFamilyFixture {
    TypingFamilyTest()
    {
        sys::installTypingFamily(bridge::BridgeDispatcher::shared());
        setAccess("typing", true);
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "watcher" });
        auto folder = env.home.path() / "apps" / "watcher";
        test::writeFile(folder / "index.html", "<p>app</p>");
        auto watcher = std::make_unique<host::HTMLExperienceWindowController>(folder, host::HTMLExperienceWindowController::Style::Window, kind, "watcher");
        watcher->clearWebCache();
        host::AppControllers::shared().addController("watcher", std::move(watcher));
        host::ExperienceSettings("watcher").saveAppSettings({ { "typing", "on" } });
        env.loop.runUntilIdle();
        env.platform.app.otherFrontmost = editor;
        env.platform.others.windows = { { 7, "Editor", "Draft", {}, true, 101 } };
        // A field is read back on the loop's timers.
        clockStep = std::chrono::milliseconds(50);
    }

    json typing(const std::string& op, json body = json::object())
    {
        body["action"] = "typing";
        body["op"] = op;
        return post(body);
    }
    json replace(long start, long length, const std::string& text, std::optional<std::string> expect = std::nullopt)
    {
        json body { { "range", { { "start", start }, { "length", length } } }, { "text", text } };
        if (expect)
            body["expect"] = *expect;
        return typing("replace", body);
    }
    // The keyboard in a control of `pid` holding the text, the caret at its end.
    FakeControl& focus(const std::string& text, bool editable = true, int pid = 101, const std::string& path = "/entry")
    {
        FakeControl control;
        control.role = "entry";
        control.editableText = editable;
        control.busName = ":1." + std::to_string(pid);
        control.path = path;
        control.text = text;
        env.platform.controls.focused[pid] = control;
        return env.platform.controls.focused[pid];
    }
    // The watcher looks once: the field becomes the one the page heard of.
    void watcherSees()
    {
        auto& watch = TypingWatch::shared();
        watch.refreshTypingWatch();
        env.loop.advanceBy(TypingWatch::kTick);
        ASSERT_TRUE(watch.last().has_value());
    }
    // Acts like a program that takes key presses in the control of pid 101:
    // a text takes the place of the selection, BackSpace removes it.
    void keysReachEditor()
    {
        env.platform.others.onKeys = [this](const std::optional<std::string>& keys) {
            auto& control = env.platform.controls.focused[101];
            auto& text = *control.text;
            long start = control.selection ? control.selection->start : control.caret.value_or(0);
            long end = control.selection ? control.selection->end : start;
            auto from = core::byteOfCodePoint(text, start);
            text.replace(from, core::byteOfCodePoint(text, end) - from, keys.value_or(""));
            control.selection.reset();
            control.caret = start + core::codePointCount(keys.value_or(""));
        };
    }
    const std::string& editorText() { return *env.platform.controls.focused[101].text; }
    std::vector<std::string>& edits() { return env.platform.controls.edits; }
    std::vector<std::optional<std::string>>& typed() { return env.platform.others.typed; }

    platform::RunningApplication editor { 101, false, std::string("org.example.Editor"), std::string("Editor"), 7 };
    platform::RunningApplication other { 202, false, std::string("org.example.Chat"), std::string("Chat"), 8 };
};

TEST_F(TypingFamilyTest, AccessComesFirstThenAccessibilityThenTheOp)
{
    focus("hello");
    struct Case {
        const char* name;
        bool access;
        bool trusted;
        json op;
        json answer;
        bool watchesGrant;
    };
    const Case cases[] = {
        { "no access, untrusted", false, false, "now", kTypingOff, false },
        { "untrusted", true, false, "now", kNeedsAccessibility, true },
        { "untrusted, unknown op", true, false, "field", kNeedsAccessibility, true },
        { "unknown op", true, true, "field", kUnknown, false },
        { "op no text", true, true, 5, kUnknown, false },
        { "op missing", true, true, nullptr, kUnknown, false },
    };
    for (const auto& c : cases) {
        setAccess("typing", c.access);
        env.platform.app.accessibilityTrusted = c.trusted;
        json body { { "action", "typing" } };
        if (!c.op.is_null())
            body["op"] = c.op;
        EXPECT_EQ(post(body), c.answer) << c.name;
        EXPECT_EQ(host::ActivationPolicy::shared().isWatchingGrant(), c.watchesGrant) << c.name;
        // Granted: the watch ends and the same call works.
        env.platform.app.accessibilityTrusted = true;
        env.loop.advanceBy(std::chrono::seconds(2));
        if (c.access) {
            EXPECT_EQ(typing("now").value("text", ""), "hello") << c.name;
        }
    }
}

// A desktop that never lets a program read others (a Wayland session) is the
// reason, not a setting the person could change.
TEST_F(TypingFamilyTest, WhereTheDesktopNeverAllowsItTheRefusalSaysWhy)
{
    env.platform.app.accessibilityTrusted = false;
    env.platform.app.otherProgramsRefusalText = "this session lets no program read others";
    EXPECT_EQ(typing("now"), "refused: reading what you type can't work here: this session lets no program read others");
}

TEST_F(TypingFamilyTest, NowIsTheFocusedFieldOrNull)
{
    focus("a😀b").selection = platform::AccessibleElement::CharacterRange { 1, 2 };
    auto now = typing("now");
    auto field = TypingWatch::shared().focusedField();
    ASSERT_TRUE(field);
    EXPECT_EQ(now, TypingWatch::shared().fieldDetail(*field));
    EXPECT_EQ(now["selection"], (json { { "start", 1 }, { "length", 2 } }));

    // A password entry, this program in front, no control with the keyboard.
    env.platform.controls.focused[101].role = "password text";
    EXPECT_EQ(typing("now"), nullptr);
    focus("hello");
    env.platform.app.otherFrontmost = platform::RunningApplication { getpid(), true };
    EXPECT_EQ(typing("now"), nullptr);
    env.platform.app.otherFrontmost = editor;
    env.platform.controls.focused.clear();
    EXPECT_EQ(typing("now"), nullptr);
}

TEST_F(TypingFamilyTest, SelectTakesUtf16RangesInTheLastFieldAndBringsItsProgramForward)
{
    // Before the watcher saw a field there is nothing to select in.
    focus("a😀b");
    EXPECT_EQ(typing("select", { { "range", { { "start", 0 }, { "length", 0 } } } }), kGone);
    watcherSees();

    constexpr long kHuge = std::numeric_limits<long>::max();
    struct Case {
        json range;
        json answer;
        const char* edit; // what the editor was asked, or nothing
    };
    const Case cases[] = {
        { { { "start", 0 }, { "length", 0 } }, nullptr, "select 0-0" },
        { json::object(), nullptr, "select 0-0" },
        { "nope", nullptr, "select 0-0" },
        { { { "start", 1 }, { "length", 2 } }, nullptr, "select 1-2" },
        { { { "start", 1.9 }, { "length", "2" } }, nullptr, "select 1-1" },
        { { { "start", 0 }, { "length", 4 } }, nullptr, "select 0-3" },
        { { { "start", 0 }, { "length", 5 } }, kGone, nullptr },
        { { { "start", 4 }, { "length", 1 } }, kGone, nullptr },
        { { { "start", -1 }, { "length", 1 } }, kGone, nullptr },
        { { { "start", 1 }, { "length", -1 } }, kGone, nullptr },
        { { { "start", kHuge }, { "length", 1 } }, kGone, nullptr },
        { { { "start", 1e300 }, { "length", 1e300 } }, kGone, nullptr },
        // Inside the emoji's pair of surrogates.
        { { { "start", 2 }, { "length", 0 } }, "refused: can't select there", nullptr },
    };
    for (const auto& c : cases) {
        edits().clear();
        env.platform.others.activated.clear();
        EXPECT_EQ(typing("select", { { "range", c.range } }), c.answer) << c.range.dump();
        EXPECT_EQ(edits(), c.edit ? std::vector<std::string> { c.edit } : std::vector<std::string> {}) << c.range.dump();
        EXPECT_EQ(env.platform.others.activated, c.answer.is_null() ? std::vector<std::uint64_t> { 7 } : std::vector<std::uint64_t> {})
            << c.range.dump();
    }

    // The caret went to the start.
    typing("select", { { "range", { { "start", 0 }, { "length", 0 } } } });
    EXPECT_EQ(env.platform.controls.focused[101].caret, 0);
    EXPECT_FALSE(env.platform.controls.focused[101].selection);

    env.platform.controls.focused[101].refusesSelection = true;
    env.platform.others.activated.clear();
    EXPECT_EQ(typing("select", { { "range", { { "start", 1 }, { "length", 2 } } } }), "refused: Editor doesn't let other apps select its text");
    EXPECT_TRUE(env.platform.others.activated.empty());
}

TEST_F(TypingFamilyTest, ReplaceEditsTheRangeOnlyWhenItStillHoldsTheExpectedText)
{
    struct Case {
        const char* name;
        std::string text;
        long start, length;
        std::string replacement;
        std::optional<std::string> expect;
        json answer;
        std::string after;
        std::vector<std::string> edits;
    };
    // A plain text field takes its new text in one call, the caret after the replacement.
    const Case cases[] = {
        { "expected", "hello world", 6, 5, "there", "world", nullptr, "hello there", { "select 6-11", "set hello there", "select 11-11" } },
        { "stale", "hello world", 6, 5, "there", "word", kChanged, "hello world", {} },
        { "no expect", "hello world", 0, 5, "howdy", std::nullopt, nullptr, "howdy world", { "select 0-5", "set howdy world", "select 5-5" } },
        { "insert", "hello world", 5, 0, ",", "", nullptr, "hello, world", { "select 5-5", "set hello, world", "select 6-6" } },
        { "delete", "hello world", 5, 6, "", " world", nullptr, "hello", { "select 5-11", "set hello", "select 5-5" } },
        { "emoji whole", "a😀b", 1, 2, "x", "😀", nullptr, "axb", { "select 1-2", "set axb", "select 2-2" } },
        { "emoji after", "a😀b", 3, 1, "c", "b", nullptr, "a😀c", { "select 2-3", "set a😀c", "select 3-3" } },
        { "canonically equal", "caf\u00e9!", 0, 4, "tea", "cafe\u0301", nullptr, "tea!", { "select 0-4", "set tea!", "select 3-3" } },
        { "end exactly", "abc", 0, 3, "x", std::nullopt, nullptr, "x", { "select 0-3", "set x", "select 1-1" } },
        { "one past the end", "abc", 1, 3, "x", std::nullopt, kGone, "abc", {} },
        { "negative", "abc", -1, 1, "x", std::nullopt, kGone, "abc", {} },
        { "negative length", "abc", 1, -1, "x", std::nullopt, kGone, "abc", {} },
        { "half an emoji", "a😀b", 1, 1, "x", std::nullopt, kGone, "a😀b", {} },
    };
    for (const auto& c : cases) {
        focus(c.text);
        edits().clear();
        EXPECT_EQ(replace(c.start, c.length, c.replacement, c.expect), c.answer) << c.name;
        EXPECT_EQ(editorText(), c.after) << c.name;
        EXPECT_EQ(edits(), c.edits) << c.name;
    }
    EXPECT_TRUE(typed().empty());

    // Without a text or range the range is [0, 0) and nothing is inserted.
    focus("abc");
    EXPECT_EQ(typing("replace"), nullptr);
    EXPECT_EQ(editorText(), "abc");

    focus("abc").refusesSelection = true;
    EXPECT_EQ(replace(0, 1, "x"), "refused: Editor doesn't let other apps change its text: change it there");
    EXPECT_EQ(editorText(), "abc");
}

TEST_F(TypingFamilyTest, AnInsertionThatFailsAfterTheDeletionPutsThePersonsTextBack)
{
    keysReachEditor();
    struct Case {
        const char* name;
        const char* role;
        bool refusesSettingText;
        int insertsRefused;
        std::optional<platform::RunningApplication> front;
        json answer;
        std::string after;
        std::vector<std::string> edits;
        std::vector<std::optional<std::string>> typed;
    };
    const Case cases[] = {
        { "rich text: deleted, then inserted", "paragraph", false, 0, editor, nullptr, "hello there",
            { "select 6-11", "delete 6-11", "insert 6 there" }, {} },
        { "plain text that can't be set", "entry", true, 0, editor, nullptr, "hello there",
            { "select 6-11", "set hello there (refused)", "delete 6-11", "insert 6 there" }, {} },
        { "insert refused: put back, then typed over", "paragraph", false, 1, editor, nullptr, "hello there",
            { "select 6-11", "delete 6-11", "insert 6 there (refused)", "insert 6 world", "select 6-11" }, { "there" } },
        { "insert refused, program gone from the front: put back", "paragraph", false, 1, other,
            "refused: Editor didn't take the change and isn't in front: its text is as it was; change it there", "hello world",
            { "select 6-11", "delete 6-11", "insert 6 there (refused)", "insert 6 world", "select 6-11" }, {} },
        { "neither inserted nor put back: said with the text", "paragraph", false, 2, editor,
            "refused: Editor took out “world” but took neither the change nor that text back: undo it there with Ctrl+Z", "hello ",
            { "select 6-11", "delete 6-11", "insert 6 there (refused)", "insert 6 world (refused)" }, {} },
    };
    for (const auto& c : cases) {
        auto& control = focus("hello world");
        control.role = c.role;
        control.refusesSettingText = c.refusesSettingText;
        control.insertsRefused = c.insertsRefused;
        env.platform.app.otherFrontmost = editor;
        watcherSees();
        env.platform.app.otherFrontmost = c.front;
        edits().clear();
        typed().clear();
        EXPECT_EQ(replace(6, 5, "there", "world"), c.answer) << c.name;
        EXPECT_EQ(editorText(), c.after) << c.name;
        EXPECT_EQ(edits(), c.edits) << c.name;
        EXPECT_EQ(typed(), c.typed) << c.name;
    }
}

TEST_F(TypingFamilyTest, AnEditTheFieldDidNotShowIsNeverTypedAgain)
{
    keysReachEditor();
    focus("hello world").ignoresEdits = true;
    EXPECT_EQ(replace(0, 5, "howdy"), kNotTaken);
    EXPECT_TRUE(typed().empty());
    EXPECT_EQ(editorText(), "hello world");
}

// The field is read back on the loop's timers, the main thread free
// meanwhile; a change asked for in that time waits its turn.
TEST_F(TypingFamilyTest, AFieldIsReadBackWhileTheLoopRunsOnAndANewChangeWaitsForIt)
{
    focus("hello world").ignoresEdits = true;
    json body { { "action", "typing" }, { "op", "replace" }, { "range", { { "start", 0 }, { "length", 5 } } }, { "text", "howdy" } };
    auto first = test::fake(controller->webView()).postMessage("zelk", test::pageMessage(body, controller->webView().pageKey()));
    env.loop.runUntilIdle();
    EXPECT_FALSE(first->answered);
    EXPECT_EQ(replace(6, 5, "there"), "refused: the last change is still being typed: try again once it is in");

    env.loop.advanceBy(sys::FieldEdits::kLongestWait);
    ASSERT_TRUE(first->answered);
    EXPECT_FALSE(first->resolved);
    EXPECT_EQ(first->value, "Editor didn't take the change: change it there");
    env.platform.controls.focused[101].ignoresEdits = false;
    EXPECT_EQ(replace(6, 5, "there"), nullptr) << "its turn now";
    EXPECT_EQ(editorText(), "hello there");
}

TEST_F(TypingFamilyTest, WithoutEditableTextTheRangeIsTypedOverInTheProgramInFront)
{
    keysReachEditor();
    struct Case {
        const char* name;
        std::string text;
        long start, length;
        std::string replacement;
        std::string after;
        std::vector<std::optional<std::string>> typed;
    };
    const Case cases[] = {
        { "word", "hello world", 6, 5, "there", "hello there", { "there" } },
        { "empty text: one BackSpace", "hello world", 5, 6, "", "hello", { std::nullopt } },
        { "insert", "hello", 5, 0, " you", "hello you", { " you" } },
        { "pieces cut between code points", "hello", 0, 5, std::string(15, 'a') + "😀b", std::string(15, 'a') + "😀b",
            { std::string(15, 'a'), "😀b" } },
    };
    for (const auto& c : cases) {
        focus(c.text, false);
        typed().clear();
        EXPECT_EQ(replace(c.start, c.length, c.replacement), nullptr) << c.name;
        EXPECT_EQ(typed(), c.typed) << c.name;
        EXPECT_EQ(editorText(), c.after) << c.name;
    }

    // The program doesn't show what was typed.
    env.platform.others.onKeys = nullptr;
    focus("hello", false);
    typed().clear();
    EXPECT_EQ(replace(0, 5, "howdy"), kNotTaken);
    EXPECT_EQ(typed().size(), 1u);
}

TEST_F(TypingFamilyTest, KeysGoOnlyToTheFieldsProgramWhileItIsInFront)
{
    keysReachEditor();
    focus("hello world", false);
    watcherSees();

    // Called from this program's window: the last field is used, but nothing is typed.
    env.platform.app.otherFrontmost = platform::RunningApplication { getpid(), true };
    EXPECT_EQ(replace(0, 5, "howdy"), kNotInFront);
    // Another program in front.
    env.platform.app.otherFrontmost = other;
    EXPECT_EQ(replace(0, 5, "howdy"), kNotInFront);
    EXPECT_TRUE(typed().empty());
    EXPECT_EQ(editorText(), "hello world");

    // Focus moves to another program after the first piece: typing stops.
    env.platform.app.otherFrontmost = editor;
    env.platform.others.onKeys = [this](const std::optional<std::string>&) { env.platform.app.otherFrontmost = other; };
    EXPECT_EQ(replace(0, 5, std::string(40, 'x')), kNotInFront);
    EXPECT_EQ(typed(), (std::vector<std::optional<std::string>> { std::string(16, 'x') }));

    // A text longer than typing may take is never begun.
    env.platform.app.otherFrontmost = editor;
    env.platform.others.onKeys = nullptr;
    typed().clear();
    EXPECT_EQ(replace(0, 0, std::string(sys::KeyTyping::kMostUnits + 1, 'x')), "refused: this change is too long to type into Editor: change it there");
    EXPECT_EQ(replace(0, 0, std::string(sys::KeyTyping::kMostUnits / 2, 'x')), kNotTaken);
    EXPECT_EQ(typed().size(), static_cast<size_t>(sys::KeyTyping::kMostUnits / 2 / sys::KeyTyping::kPieceUnits));
}

TEST_F(TypingFamilyTest, ReplaceActsOnTheFieldThePageHeardOf)
{
    focus("first field");
    watcherSees();
    // The person went on to another program's field before the next look.
    env.platform.app.otherFrontmost = other;
    focus("second field", true, 202, "/other");
    EXPECT_EQ(replace(0, 5, "1st"), nullptr);
    EXPECT_EQ(editorText(), "1st field");
    EXPECT_EQ(*env.platform.controls.focused[202].text, "second field");

    // The field the watcher saw is the focused one: it is read afresh.
    env.platform.app.otherFrontmost = editor;
    env.platform.controls.focused[101].text = "1st field!";
    EXPECT_EQ(replace(9, 1, "?", "!"), nullptr);
    EXPECT_EQ(editorText(), "1st field?");

    // With this program in front the last field is changed in the background.
    env.platform.app.otherFrontmost = platform::RunningApplication { getpid(), true };
    EXPECT_EQ(replace(0, 3, "one", "1st"), nullptr);
    EXPECT_EQ(editorText(), "one field?");
    EXPECT_TRUE(env.platform.others.activated.empty());
}

TEST_F(TypingFamilyTest, ATestAnswersAMadeUpFieldAndOnlyLogsChanges)
{
    focus("the person's text");
    watcherSees();
    controller->setTesting(true);
    env.platform.app.accessibilityTrusted = false;
    auto now = typing("now");
    EXPECT_EQ(now, sys::madeUpTypingField());
    EXPECT_EQ(now["app"], "TextEdit");
    EXPECT_EQ(now["text"], "Hello from a test");
    EXPECT_EQ(now["selection"], (json { { "start", 17 }, { "length", 0 } }));
    EXPECT_EQ(typing("select", { { "range", { { "start", 0 }, { "length", 3 } } } }), nullptr);
    EXPECT_EQ(replace(0, 3, "xyz"), nullptr);
    EXPECT_EQ(typing("nope"), kUnknown);
    EXPECT_EQ(controller->testLog(), (std::vector<std::string> { "typing now: TextEdit, a text field (made up in a test)",
                                         "typing select (not in a test)", "typing replace (not in a test)" }));
    EXPECT_EQ(editorText(), "the person's text");
    EXPECT_TRUE(edits().empty());
    EXPECT_FALSE(host::ActivationPolicy::shared().isWatchingGrant());

    setAccess("typing", false);
    EXPECT_EQ(typing("now"), kTypingOff);
}

TEST(KeyTypingTest, PiecesHoldSixteenUnitsAndNeverHalfAPair)
{
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    std::string emojis;
    for (int i = 0; i < 9; ++i)
        emojis += "😀";
    const Case cases[] = {
        { "", {} },
        { "short", { "short" } },
        { std::string(16, 'a'), { std::string(16, 'a') } },
        { std::string(17, 'a'), { std::string(16, 'a'), "a" } },
        { std::string(15, 'a') + "😀", { std::string(15, 'a'), "😀" } },
        { emojis, { emojis.substr(0, 8 * 4), "😀" } },
        { std::string(15, 'a') + "é" + "b", { std::string(15, 'a') + "é", "b" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::KeyTyping::pieces(c.text), c.pieces) << c.text;
}

TEST(FieldEditsTest, Utf16OffsetsBecomeCharacterOffsetsOnlyBetweenCodePoints)
{
    struct Case {
        long units;
        std::optional<long> characters;
    };
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 2, std::nullopt }, { 3, 2 }, { 4, 3 }, { 5, std::nullopt }, { -1, std::nullopt } };
    for (const auto& c : cases)
        EXPECT_EQ(sys::FieldEdits::characterOffset("a😀b", c.units), c.characters) << c.units;
    EXPECT_EQ(sys::FieldEdits::characterOffset("", 0), 0);
}

} // namespace
