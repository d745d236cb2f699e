#include "app/ExperienceShortcuts.h"

#include "app/KeyboardScript.h"
#include "app/ShortcutRecorder.h"
#include "support/TestEnvironment.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using app::ExperienceShortcuts;
using platform::Modifier;
using Shortcut = ExperienceShortcuts::Shortcut;
using Keys = ExperienceShortcuts::Keys;
using DoubleTap = ExperienceShortcuts::DoubleTap;
using Hold = ExperienceShortcuts::Hold;

TEST(ParseShortcutItemTest, TriggersFromItems)
{
    struct Case {
        nlohmann::json item;
        std::optional<Shortcut> expected;
    };
    const Case cases[] = {
        { { { "keys", " Cmd + Shift + K " }, { "event", "k" } },
            Shortcut { Keys { 40, { Modifier::Control, Modifier::Shift } }, std::nullopt, "k", std::nullopt } },
        { { { "keys", "⌃+⌥+SPACE" }, { "action", "open" } },
            Shortcut { Keys { 49, { Modifier::Control, Modifier::Alt } }, "open", std::nullopt, std::nullopt } },
        // cmd is Control: said twice it is one modifier.
        { { { "keys", "cmd+ctrl+k" }, { "event", "k" } }, Shortcut { Keys { 40, Modifier::Control }, std::nullopt, "k", std::nullopt } },
        { { { "keys", "a+b" }, { "event", "b" } }, Shortcut { Keys { 11, {} }, std::nullopt, "b", std::nullopt } },
        { { { "keys", "++opt++f5+" }, { "action", "toggle" }, { "event", "e" } },
            Shortcut { Keys { 96, Modifier::Alt }, "toggle", "e", std::nullopt } },
        // fn parses, though no keyboard here reports it.
        { { { "keys", "fn+f1" }, { "event", "f" } }, Shortcut { Keys { 122, Modifier::Function }, std::nullopt, "f", std::nullopt } },
        { { { "keys", "cmd+shift" }, { "event", "x" } }, std::nullopt },
        { { { "keys", "cmd+hyper+k" }, { "event", "x" } }, std::nullopt },
        { { { "keys", "cmd+ +k" }, { "event", "x" } }, std::nullopt },
        { { { "keys", "super+k" }, { "event", "x" } }, std::nullopt },
        { { { "keys", "cmd+k" } }, std::nullopt }, // neither action nor event
        { { { "keys", "cmd+k" }, { "action", 1 }, { "event", nullptr } }, std::nullopt },
        { { { "doubleTap", "nope" }, { "hold", "fn" }, { "event", "x" } }, Shortcut { Hold { Modifier::Function }, std::nullopt, "x", std::nullopt } },
        { { { "doubleTap", "COMMAND" }, { "hold", "alt" }, { "keys", "k" }, { "action", "toggle" } },
            Shortcut { DoubleTap { Modifier::Control }, "toggle", std::nullopt, std::nullopt } },
        { { { "hold", "🌐" }, { "keys", "k" }, { "event", "x" }, { "phase", "down" } },
            Shortcut { Hold { Modifier::Function }, std::nullopt, "x", std::nullopt } },
        { { { "hold", "globe" }, { "event", "x" } }, Shortcut { Hold { Modifier::Function }, std::nullopt, "x", std::nullopt } },
        { { { "doubleTap", "super" }, { "event", "x" } }, std::nullopt },
        { { { "doubleTap", true }, { "keys", "k" }, { "event", "x" } }, Shortcut { Keys { 40, {} }, std::nullopt, "x", std::nullopt } },
        { { { "event", "x" } }, std::nullopt },
        { nlohmann::json::array({ "keys", "k" }), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExperienceShortcuts::parseShortcutItem(c.item), c.expected) << c.item.dump();
}

TEST(ParseShortcutItemTest, ModifierNames)
{
    struct Case {
        const char* name;
        std::optional<Modifier> modifier;
    };
    const Case cases[] = {
        { "cmd", Modifier::Control }, { "Command", Modifier::Control }, { "⌘", Modifier::Control },
        { "ctrl", Modifier::Control }, { "CONTROL", Modifier::Control }, { "⌃", Modifier::Control },
        { "alt", Modifier::Alt }, { "option", Modifier::Alt }, { "opt", Modifier::Alt }, { "⌥", Modifier::Alt },
        { "shift", Modifier::Shift }, { "⇧", Modifier::Shift },
        { "fn", Modifier::Function }, { "function", Modifier::Function }, { "globe", Modifier::Function }, { "🌐", Modifier::Function },
        { "super", std::nullopt }, { "meta", std::nullopt }, { " cmd", std::nullopt }, { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExperienceShortcuts::modifierFromName(c.name), c.modifier) << c.name;
}

struct ExperienceShortcutsTest : testing::Test {
    ExperienceShortcutsTest()
    {
        shortcuts.onFire = [this](const Shortcut& shortcut) {
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(env.loop.now() - start).count();
            std::string text = shortcut.event.value_or(shortcut.action.value_or("?"));
            if (shortcut.phase)
                text += ":" + *shortcut.phase + "@" + std::to_string(elapsed);
            fired.push_back(text);
        };
    }

    void play(const std::string& script) { test::playKeys(env.platform.keyboard, env.loop, script); }

    void focusProgramWindow()
    {
        window = env.platform.createWindow();
        window->show();
    }

    test::TestEnvironment env;
    app::ExperienceShortcuts shortcuts { env.environment };
    core::TimePoint start = env.loop.now();
    std::unique_ptr<platform::Window> window;
    std::vector<std::string> fired;
};

TEST_F(ExperienceShortcutsTest, GesturesOnTheKeyboard)
{
    struct Case {
        const char* what;
        nlohmann::json items;
        const char* keys;
        std::vector<std::string> fired;
    };
    const nlohmann::json combination = { { { "keys", " Cmd + Shift + K " }, { "event", "k" } } };
    const nlohmann::json doubleTap = { { { "doubleTap", "cmd" }, { "event", "tap" } } };
    const nlohmann::json optionHold = { { { "hold", "option" }, { "event", "h" } } };
    const Case cases[] = {
        { "combination", combination, "+ctrl +shift +k -k -shift -ctrl", { "k" } },
        { "with caps lock on", combination, "+caps -caps +ctrl +shift +k -k -shift -ctrl", { "k" } },
        { "one modifier more", combination, "+ctrl +alt +shift +k", {} },
        { "one modifier less", combination, "+ctrl +k", {} },
        { "held: repeats fire nothing", combination, "+ctrl +shift +k +k +k -k +k", { "k", "k" } },
        { "a+b is B", { { { "keys", "a+b" }, { "event", "b" } } }, "+a -a +b -b", { "b" } },
        { "fn+f1 never fires", { { { "keys", "fn+f1" }, { "event", "f" } } }, "+fn +f1 -f1 -fn +f1", {} },
        { "first of two equal triggers", { { { "keys", "ctrl+k" }, { "event", "first" } }, { { "keys", "cmd+k" }, { "event", "second" } } },
            "+ctrl +k", { "first" } },
        { "double tap 0.3 s apart", doubleTap, "+ctrl -ctrl ~300 +ctrl -ctrl", { "tap" } },
        { "double tap 0.4 s apart", doubleTap, "+ctrl ~100 -ctrl ~400 +ctrl -ctrl", { "tap" } },
        { "double tap 0.5 s apart", doubleTap, "+ctrl -ctrl ~500 +ctrl -ctrl", {} },
        { "late tap starts a new pair", doubleTap, "+ctrl -ctrl ~500 +ctrl -ctrl ~200 +ctrl -ctrl", { "tap" } },
        { "four quick taps fire twice", doubleTap, "+ctrl -ctrl ~100 +ctrl -ctrl ~100 +ctrl -ctrl ~100 +ctrl -ctrl", { "tap", "tap" } },
        { "three quick taps fire once", doubleTap, "+ctrl -ctrl ~100 +ctrl -ctrl ~100 +ctrl -ctrl", { "tap" } },
        { "a letter between the taps", doubleTap, "+ctrl -ctrl +j -j +ctrl -ctrl", {} },
        { "another modifier joins", doubleTap, "+ctrl -ctrl +ctrl +shift -shift -ctrl", {} },
        { "left and right control are one gesture", doubleTap, "+ctrl -ctrl ~100 +rctrl -rctrl", { "tap" } },
        { "hold 0.5 s", optionHold, "+alt ~500 -alt", { "h:down@300", "h:up@500" } },
        { "let go at 0.2 s", optionHold, "+alt ~200 -alt ~500", {} },
        { "joined by shift", optionHold, "+alt ~400 +shift ~100 -shift -alt", { "h:down@300", "h:cancel@400" } },
        { "joined before the hold began", optionHold, "+alt ~100 +shift ~400 -alt -shift", {} },
        { "alone again after the other let go", optionHold, "+alt ~100 +shift ~100 -shift ~400 -alt", { "h:down@500", "h:up@600" } },
        { "fn held, then left", { { { "hold", "fn" }, { "event", "f" } } }, "+fn ~400 +left -left ~100 -fn",
            { "f:down@300", "f:cancel@400" } },
        { "hold and double tap of one modifier", { { { "hold", "ctrl" }, { "event", "h" } }, { { "doubleTap", "ctrl" }, { "event", "tap" } } },
            "+ctrl -ctrl ~100 +ctrl ~350 -ctrl", { "h:down@400", "h:up@450" } },
    };
    for (const auto& c : cases) {
        shortcuts.installShortcutMonitors(c.items);
        fired.clear();
        start = env.loop.now();
        play(c.keys);
        play("~1000");
        EXPECT_EQ(fired, c.fired) << c.what;
        // Nothing stays held for the next case.
        shortcuts.removeShortcutMonitors();
        env.platform.keyboard.releaseModifier(Modifier::Control);
        env.platform.keyboard.releaseModifier(Modifier::Shift);
        env.platform.keyboard.releaseModifier(Modifier::Alt);
        env.platform.keyboard.releaseModifier(Modifier::Function);
        env.platform.keyboard.releaseKey("k");
        env.platform.keyboard.releaseKey("f1");
    }
}

TEST_F(ExperienceShortcutsTest, AFireCarriesTheWholeItemOnALaterTurn)
{
    std::vector<Shortcut> got;
    shortcuts.onFire = [&](const Shortcut& shortcut) { got.push_back(shortcut); };
    shortcuts.installShortcutMonitors({ { { "keys", "ctrl+alt+1" }, { "action", "toggle" }, { "event", "paste-first" } } });
    env.platform.keyboard.pressModifier(Modifier::Control);
    env.platform.keyboard.pressModifier(Modifier::Alt);
    env.platform.keyboard.pressKey("1");
    EXPECT_TRUE(got.empty()); // not while the monitor runs
    env.loop.runUntilIdle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Shortcut { Keys { 18, { Modifier::Control, Modifier::Alt } }, "toggle", "paste-first", std::nullopt }));
}

TEST_F(ExperienceShortcutsTest, InTheProgramsWindowActionOnlyCombinationsKeepTheKey)
{
    struct Case {
        nlohmann::json item;
        const char* keys;
        std::uint32_t keysym;
        bool reachesWindow;
    };
    const Case cases[] = {
        { { { "keys", "cmd+k" }, { "action", "open" } }, "+ctrl +k -k -ctrl", XK_k, false },
        { { { "keys", "cmd+c" }, { "action", "open" } }, "+ctrl +c -c -ctrl", XK_c, true },
        { { { "keys", "ctrl+v" }, { "action", "toggle" } }, "+ctrl +v -v -ctrl", XK_v, true },
        { { { "keys", "cmd+z" }, { "action", "close" } }, "+ctrl +z -z -ctrl", XK_z, true },
        { { { "keys", "cmd+shift+c" }, { "action", "open" } }, "+ctrl +shift +c -c -shift -ctrl", XK_c, false },
        { { { "keys", "alt+c" }, { "action", "open" } }, "+alt +c -c -alt", XK_c, false },
        { { { "keys", "cmd+k" }, { "event", "k" } }, "+ctrl +k -k -ctrl", XK_k, true },
        { { { "keys", "cmd+k" }, { "action", "open" }, { "event", "k" } }, "+ctrl +k -k -ctrl", XK_k, true },
        // A repeat is kept like its first press.
        { { { "keys", "cmd+k" }, { "action", "open" } }, "+ctrl +k +k -k -ctrl", XK_k, false },
    };
    focusProgramWindow();
    for (const auto& c : cases) {
        shortcuts.installShortcutMonitors(nlohmann::json::array({ c.item }));
        env.platform.keyboard.keysReachingWindow.clear();
        fired.clear();
        play(c.keys);
        EXPECT_EQ(fired.size(), 1u) << c.item.dump(); // once, though the desktop reports it twice
        bool reached = !env.platform.keyboard.keysReachingWindow.empty();
        EXPECT_EQ(reached, c.reachesWindow) << c.item.dump();
    }
}

TEST_F(ExperienceShortcutsTest, WhileRecordingOnlyDoubleTapsFire)
{
    shortcuts.installShortcutMonitors({ { { "keys", "ctrl+k" }, { "event", "k" } }, { { "hold", "alt" }, { "event", "h" } },
        { { "doubleTap", "shift" }, { "event", "tap" } } });
    std::optional<std::optional<std::string>> recorded;
    auto recorder = app::ShortcutRecorder::startShortcutRecorder(env.environment,
        [&](const std::optional<std::string>& text) { recorded = text; });

    play("+ctrl +k -k -ctrl ~100 +alt ~400 -alt ~100");
    EXPECT_TRUE(fired.empty());
    EXPECT_FALSE(recorded);
    play("+shift -shift ~100 +shift -shift");
    EXPECT_EQ(fired, (std::vector<std::string> { "tap" }));
    EXPECT_EQ(recorded, std::optional<std::string>("double:shift"));

    // Recording over: the combination fires again.
    play("+ctrl +k -k -ctrl");
    EXPECT_EQ(fired, (std::vector<std::string> { "tap", "k" }));
}

TEST_F(ExperienceShortcutsTest, RemovingTheMonitorsEndsAHoldWithoutAPhase)
{
    shortcuts.installShortcutMonitors({ { { "hold", "alt" }, { "event", "h" } }, { { "hold", "ctrl" }, { "event", "c" } } });
    EXPECT_EQ(shortcuts.monitorCount(), 4u);
    play("+alt ~400");
    shortcuts.removeShortcutMonitors();
    EXPECT_EQ(shortcuts.monitorCount(), 0u);
    EXPECT_EQ(env.platform.keyboard.monitorCount(), 0u);
    play("~400 -alt +ctrl ~400 -ctrl");
    EXPECT_EQ(fired, (std::vector<std::string> { "h:down@300" }));
}

TEST_F(ExperienceShortcutsTest, NoShortcutNoMonitorAndAMissingMonitorIsLeftOut)
{
    shortcuts.installShortcutMonitors({ { { "keys", "cmd+hyper" }, { "action", "open" } } });
    EXPECT_TRUE(shortcuts.shortcuts().empty());
    EXPECT_EQ(shortcuts.monitorCount(), 0u);

    env.platform.keyboard.globalEventsAvailable = false;
    shortcuts.installShortcutMonitors({ { { "keys", "cmd+k" }, { "event", "k" } } });
    EXPECT_EQ(shortcuts.monitorCount(), 2u);
    play("+ctrl +k -k -ctrl");
    EXPECT_TRUE(fired.empty()); // another program is in front: nothing sees it
    focusProgramWindow();
    play("+ctrl +k -k -ctrl");
    EXPECT_EQ(fired, (std::vector<std::string> { "k" }));
}

} // namespace
