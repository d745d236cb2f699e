#include "platform/EventMonitors.h"

#include "platform/fake/FakePlatform.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using platform::Modifier;
using platform::ModifierFlags;
using platform::MonitoredEvent;
using platform::MonitoredEventType;
using Mask = platform::EventMonitors::Mask;
using Disposition = platform::EventMonitors::Disposition;
using Side = platform::fake::FakeEventMonitors::Side;

struct Seen {
    bool local = false;
    MonitoredEvent event;
};

struct EventMonitorsTest : testing::Test {
    EventMonitorsTest()
    {
        keyboard.addLocalMonitor(Mask::KeyDown | Mask::FlagsChanged, [this](const MonitoredEvent& event) {
            seen.push_back({ true, event });
            return Disposition::Pass;
        });
        keyboard.addGlobalMonitor(Mask::KeyDown | Mask::FlagsChanged, [this](const MonitoredEvent& event) {
            seen.push_back({ false, event });
        });
    }

    // A window of the program takes the keyboard.
    void focusProgramWindow()
    {
        window = platform.createWindow();
        window->show();
        ASSERT_TRUE(window->isKey());
    }

    platform::fake::FakePlatform platform;
    platform::fake::FakeEventMonitors& keyboard = platform.keyboard;
    std::unique_ptr<platform::Window> window;
    std::vector<Seen> seen;
};

TEST_F(EventMonitorsTest, EachKeyReachesOneSideOnce)
{
    keyboard.typeKey("k");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].local);
    EXPECT_EQ(seen[0].event.windowNumber, 0u);

    focusProgramWindow();
    seen.clear();
    keyboard.pressModifier(Modifier::Control);
    keyboard.typeKey("k");
    keyboard.releaseModifier(Modifier::Control);
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& s : seen) {
        EXPECT_TRUE(s.local);
        EXPECT_EQ(s.event.windowNumber, window->windowNumber());
    }

    // The desktop's copy of a key the window already had, arriving late.
    seen.clear();
    keyboard.reportGlobalKeysym(XK_k, true);
    keyboard.reportGlobalKeysym(XK_k, false);
    EXPECT_TRUE(seen.empty());
}

TEST_F(EventMonitorsTest, ModifiersComeFromTheHeldKeys)
{
    struct Step {
        const char* what;
        MonitoredEventType type;
        ModifierFlags modifiers;
    };
    keyboard.pressModifier(Modifier::Control);
    keyboard.pressModifier(Modifier::Shift);
    keyboard.pressModifier(Modifier::Shift, Side::Right);
    keyboard.releaseModifier(Modifier::Shift); // the right one still holds Shift
    keyboard.pressKey("k");
    keyboard.pressCapsLock(); // no name: changes nothing
    keyboard.releaseCapsLock();
    keyboard.releaseModifier(Modifier::Shift, Side::Right);
    keyboard.releaseModifier(Modifier::Control);
    keyboard.pressModifier(Modifier::Alt);
    keyboard.pressModifier(Modifier::Alt); // held modifier keys may repeat
    keyboard.releaseModifier(Modifier::Alt);

    const Step expected[] = {
        { "ctrl down", MonitoredEventType::FlagsChanged, Modifier::Control },
        { "shift down", MonitoredEventType::FlagsChanged, { Modifier::Control, Modifier::Shift } },
        { "k", MonitoredEventType::KeyDown, { Modifier::Control, Modifier::Shift } },
        { "right shift up", MonitoredEventType::FlagsChanged, Modifier::Control },
        { "ctrl up", MonitoredEventType::FlagsChanged, {} },
        { "alt down", MonitoredEventType::FlagsChanged, Modifier::Alt },
        { "alt up", MonitoredEventType::FlagsChanged, {} },
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].event.type, expected[i].type) << expected[i].what;
        EXPECT_EQ(seen[i].event.modifiers, expected[i].modifiers) << expected[i].what;
    }
}

TEST_F(EventMonitorsTest, KeyDownsCarryCodeCharactersAndRepeat)
{
    struct Case {
        std::uint32_t keysym;
        std::optional<std::uint16_t> code;
        std::string characters;
    };
    const Case cases[] = {
        { XK_k, 40, "k" },
        { XK_Return, 36, "" },
        { XK_KP_Enter, std::nullopt, "" },
        { XK_F13, std::nullopt, "" },
        { XK_eacute, std::nullopt, "é" },
        { 0x01000416, std::nullopt, "Ж" },
    };
    for (const auto& c : cases) {
        seen.clear();
        keyboard.pressKeysym(c.keysym);
        keyboard.pressKeysym(c.keysym); // no release in between: the key repeats
        keyboard.releaseKeysym(c.keysym);
        keyboard.pressKeysym(c.keysym);
        keyboard.releaseKeysym(c.keysym);
        ASSERT_EQ(seen.size(), 3u) << c.keysym;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(seen[i].event.type, MonitoredEventType::KeyDown);
            EXPECT_EQ(seen[i].event.keyCode, c.code) << c.keysym;
            EXPECT_EQ(seen[i].event.charactersIgnoringModifiers, c.characters) << c.keysym;
        }
        EXPECT_FALSE(seen[0].event.isRepeat);
        EXPECT_TRUE(seen[1].event.isRepeat);
        EXPECT_FALSE(seen[2].event.isRepeat);
    }
}

TEST_F(EventMonitorsTest, AConsumedKeyStopsThereAndNeverReachesTheWindow)
{
    focusProgramWindow();
    std::vector<std::string> calls;
    std::optional<platform::EventMonitors::Token> later;
    keyboard.addLocalMonitor(Mask::KeyDown, [&](const MonitoredEvent& event) {
        calls.push_back("consumer");
        // Removing a monitor during delivery keeps it from this event.
        if (later)
            keyboard.removeMonitor(*later);
        return event.keyCode == 40 ? Disposition::Consume : Disposition::Pass;
    });
    later = keyboard.addLocalMonitor(Mask::KeyDown, [&](const MonitoredEvent&) {
        calls.push_back("later");
        return Disposition::Pass;
    });
    keyboard.typeKey("k");
    keyboard.typeKey("j");
    EXPECT_EQ(calls, (std::vector<std::string> { "consumer", "consumer" }));
    EXPECT_EQ(keyboard.keysReachingWindow, (std::vector<std::uint32_t> { XK_j }));
}

TEST_F(EventMonitorsTest, MousePressesAndDragsReachOnlyTheLocalMonitorsThatAskForThem)
{
    std::vector<MonitoredEvent> mouse;
    keyboard.addLocalMonitor(Mask::LeftMouseDown | Mask::LeftMouseDragged, [&](const MonitoredEvent& event) {
        mouse.push_back(event);
        return Disposition::Pass;
    });
    using Button = platform::fake::FakeEventMonitors::Button;
    keyboard.pressModifier(Modifier::Shift);
    seen.clear();
    auto press = keyboard.pressMouse(Button::Left, 7);
    keyboard.pressMouse(Button::Right, 7);
    auto drag = keyboard.dragMouse(7);
    EXPECT_TRUE(seen.empty()) << "the key monitors hear no mouse";
    ASSERT_EQ(mouse.size(), 2u);
    EXPECT_EQ(mouse[0].type, MonitoredEventType::LeftMouseDown);
    EXPECT_EQ(mouse[0].native, press);
    EXPECT_EQ(mouse[0].windowNumber, 7u);
    EXPECT_EQ(mouse[0].modifiers, ModifierFlags(Modifier::Shift));
    EXPECT_EQ(mouse[1].type, MonitoredEventType::LeftMouseDragged);
    EXPECT_EQ(mouse[1].native, drag);
}

TEST_F(EventMonitorsTest, PressesInOtherProgramsReachOnlyTheGlobalMonitorsThatAskForThem)
{
    using Button = platform::fake::FakeEventMonitors::Button;
    std::vector<std::string> heard;
    keyboard.addLocalMonitor(Mask::LeftMouseDown | Mask::RightMouseDown, [&](const MonitoredEvent&) {
        heard.push_back("local");
        return Disposition::Pass;
    });
    keyboard.addGlobalMonitor(Mask::RightMouseDown, [&](const MonitoredEvent& event) {
        heard.push_back(event.type == MonitoredEventType::RightMouseDown ? "global right" : "global other");
    });
    keyboard.pressMouseElsewhere(Button::Left);
    keyboard.pressMouseElsewhere(Button::Right);
    keyboard.pressMouse(Button::Right, 7);
    EXPECT_EQ(heard, (std::vector<std::string> { "global right", "local" }));
}

TEST(EventMonitorsAvailabilityTest, AMonitorTheDesktopCannotGiveIsNone)
{
    platform::fake::FakePlatform platform;
    platform.keyboard.globalEventsAvailable = false;
    EXPECT_FALSE(platform.keyboard.addGlobalMonitor(Mask::KeyDown, [](const MonitoredEvent&) { }));
    EXPECT_TRUE(platform.keyboard.addLocalMonitor(Mask::KeyDown, [](const MonitoredEvent&) { return Disposition::Pass; }));
    EXPECT_EQ(platform.keyboard.monitorCount(), 1u);
}

} // namespace
