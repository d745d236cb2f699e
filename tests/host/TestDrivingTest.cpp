#include "host/TestDriving.h"

#include "core/Result.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

using host::TestStep;
using platform::Modifier;
using platform::ModifierFlags;
using platform::SyntheticKey;

// The keys of the steps, each a press and its release.
std::vector<SyntheticKey> keysOf(const host::TestPresses& presses)
{
    std::vector<SyntheticKey> keys;
    for (const auto& step : presses.steps) {
        EXPECT_EQ(step.kind, TestStep::Kind::Key);
        keys.push_back(step.key);
    }
    return keys;
}

std::vector<SyntheticKey> pressAndRelease(SyntheticKey key)
{
    key.down = true;
    auto release = key;
    release.down = false;
    return { key, release };
}

SyntheticKey named(std::uint32_t keysym, ModifierFlags modifiers = {})
{
    return { true, keysym, 0, modifiers };
}

SyntheticKey typed(char32_t character, ModifierFlags modifiers = {})
{
    return { true, 0, character, modifiers };
}

TEST(TestPresses, KeyCombinationsReadInAnyCaseAndOrder)
{
    const ModifierFlags shiftCommand { Modifier::Shift, Modifier::Control };
    struct Case {
        const char* entry;
        SyntheticKey key;
    };
    const Case cases[] = {
        { "cmd+shift+enter", named(XK_Return, shiftCommand) },
        { "CMD+Shift+Enter", named(XK_Return, shiftCommand) },
        { "shift+cmd+return", named(XK_Return, shiftCommand) },
        { "command++shift+return", named(XK_Return, shiftCommand) },
        { "ctrl+a", named(XK_a, Modifier::Control) },
        { "opt+down", named(XK_Down, Modifier::Alt) },
        { "esc", named(XK_Escape) },
        { "F5", named(XK_F5) },
        { "globe+pagedown", named(XK_Next, Modifier::Function) },
        { "/", named(XK_slash) },
    };
    for (const auto& c : cases) {
        auto presses = host::parseTestPresses({ c.entry });
        EXPECT_TRUE(presses.problems.empty()) << c.entry;
        EXPECT_EQ(keysOf(presses), pressAndRelease(c.key)) << c.entry;
    }
}

TEST(TestPresses, AnEntryWithoutAKnownKeyIsNamedAsWrittenAndSkipped)
{
    auto presses = host::parseTestPresses({ "Cmd+Shift", "home2", "a", "ctrl+Ü", "" });
    EXPECT_EQ(presses.problems,
        (std::vector<std::string> { "Unknown key: Cmd+Shift", "Unknown key: home2", "Unknown key: ctrl+Ü", "Unknown key: " }));
    EXPECT_EQ(keysOf(presses), pressAndRelease(named(XK_a))) << "the other entries still count";
}

TEST(TestPresses, TypingPressesEachCharacterAndACapitalBringsShift)
{
    auto presses = host::parseTestPresses({ "type:Hé!", "type:" });
    auto keys = keysOf(presses);
    std::vector<SyntheticKey> expected;
    for (auto key : { typed(U'H', Modifier::Shift), typed(U'é'), typed(U'!') })
        for (auto event : pressAndRelease(key))
            expected.push_back(event);
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(presses.problems.empty()) << "empty typing adds nothing";
}

TEST(TestPresses, ClicksKeepTheirSelectorAndTheOrderOfEntries)
{
    auto presses = host::parseTestPresses({ "click:#btn", "tab", "click:div[data-x='a+b']" });
    ASSERT_EQ(presses.steps.size(), 4u);
    EXPECT_EQ(presses.steps[0].kind, TestStep::Kind::Click);
    EXPECT_EQ(presses.steps[0].selector, "#btn");
    EXPECT_EQ(presses.steps[1].key, named(XK_Tab));
    EXPECT_EQ(presses.steps[3].kind, TestStep::Kind::Click);
    EXPECT_EQ(presses.steps[3].selector, "div[data-x='a+b']");
}

TEST(ClickResult, ProblemsNotesAndPoints)
{
    struct Case {
        core::Result<std::string> result;
        std::optional<platform::Point> point;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        { std::string(R"({"problem":"Nothing matches #missing"})"), std::nullopt, "Nothing matches #missing" },
        { std::string(R"({"x":10.5,"y":20,"covered":null})"), platform::Point { 10.5, 20 }, std::nullopt },
        { std::string(R"({"x":10,"y":20,"covered":"div#veil.a.b"})"), platform::Point { 10, 20 },
            "The click on #btn landed on div#veil.a.b, which is on top of it" },
        { std::string(R"({"x":"10","y":20})"), std::nullopt, "Could not find #btn" },
        { std::string("null"), std::nullopt, "Could not find #btn" },
        { core::Error("the page is gone"), std::nullopt, "Could not find #btn" },
    };
    for (const auto& c : cases) {
        auto outcome = host::readClickResult(c.result, "#btn");
        EXPECT_EQ(outcome.point, c.point) << (c.result.has_value() ? c.result.value() : "error");
        EXPECT_EQ(outcome.line, c.line) << (c.result.has_value() ? c.result.value() : "error");
    }
}

TEST(EvalResult, JSONValuesDescriptionsAndFailures)
{
    struct Case {
        core::Result<std::string> result;
        std::string text;
        bool isError;
    };
    const Case cases[] = {
        { std::string(R"({"json":3})"), "3", false },
        { std::string(R"({"json":"three"})"), "\"three\"", false },
        { std::string(R"({"json":{"a":[1,null]}})"), R"({"a":[1,null]})", false },
        { std::string(R"({"json":null})"), "null", false },
        { std::string(R"({"description":"undefined"})"), "undefined", false },
        { std::string(R"({"description":"[object HTMLDivElement]"})"), "[object HTMLDivElement]", false },
        { core::Error("ReferenceError: Can't find variable: nope"), "Error: ReferenceError: Can't find variable: nope", true },
    };
    for (const auto& c : cases) {
        auto answer = host::evalResultText(c.result);
        EXPECT_EQ(answer.text, c.text);
        EXPECT_EQ(answer.isError, c.isError) << c.text;
    }
}

TEST(CheckPlacement, BesideTheBuildersWindowInsideTheVisibleFrame)
{
    const platform::Rect visible { 0, 40, 1920, 1000 };
    struct Case {
        const char* what;
        platform::Rect beside;
        platform::Rect expected;
    };
    const Case cases[] = {
        { "right of it, top edges aligned", { 100, 300, 800, 600 }, { 916, 500, 400, 400 } },
        { "left of it without room on the right", { 1200, 300, 700, 600 }, { 784, 500, 400, 400 } },
        { "never left of the visible frame", { 150, 300, 1700, 600 }, { 0, 500, 400, 400 } },
        { "kept below the top", { 100, 900, 800, 600 }, { 916, 640, 400, 400 } },
        { "kept above the bottom", { 100, 40, 800, 100 }, { 916, 40, 400, 400 } },
        { "no builder window", { 0, 0, 0, 0 }, { 16, 40, 400, 400 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::frameBeside(400, 400, c.beside, visible), c.expected) << c.what;
}

} // namespace
