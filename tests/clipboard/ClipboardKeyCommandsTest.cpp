#include "clipboard/ClipboardKeyCommands.h"

#include "platform/EventMonitors.h"
#include "platform/KeyNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using clipboard::ClipboardKeyCommands;
using platform::Modifier;
using platform::ModifierFlags;

constexpr std::uint32_t kKeypadEnter = 0xff8d;

platform::MonitoredEvent key(const char* name, ModifierFlags modifiers = {})
{
    platform::MonitoredEvent event;
    event.keyCode = platform::keyCodeNamed(name);
    event.keysym = platform::keysymForCode(*event.keyCode).value_or(0);
    event.modifiers = modifiers;
    return event;
}

TEST(ClipboardKeyCommands, KeysBecomeTheListPagesCommands)
{
    constexpr auto Ctrl = Modifier::Control;
    constexpr auto Shift = Modifier::Shift;
    constexpr auto Alt = Modifier::Alt;
    auto keypadEnter = [](ModifierFlags modifiers) {
        // The keypad's Enter has no code in the key-name table.
        platform::MonitoredEvent event;
        event.keysym = kKeypadEnter;
        event.modifiers = modifiers;
        return event;
    };
    struct Case {
        platform::MonitoredEvent event;
        std::optional<std::string> command;
        bool multipleSelected = false;
        bool previewOnLeft = false;
        bool undoPending = false;
    };
    const Case cases[] = {
        { key("return", Ctrl), "toggle" },
        { key("return", { Shift, Ctrl }), "range" },
        { key("return", Alt), "paste" },
        { key("return", { Ctrl, Alt }), "paste" },
        { key("return", Shift), "paste" },
        { key("return"), "paste" },
        { keypadEnter({}), "paste" },
        { keypadEnter(Ctrl), "toggle" },
        // Caps Lock and Num Lock never reach the flags; Function is ignored.
        { key("return", { Ctrl, Modifier::Function }), "toggle" },
        { key("escape"), "escape" },
        { key("escape", Ctrl), "escape" },
        { key("escape"), "clearSelection", true },
        { key("backspace", Ctrl), "deleteSelected" },
        { key("backspace", Ctrl), "bulkDelete", true },
        { key("backspace"), std::nullopt },
        { key("backspace"), "bulkDelete", true },
        { key("backspace", { Ctrl, Shift }), std::nullopt },
        { key("z", Ctrl), std::nullopt },
        { key("z", Ctrl), "undo", false, false, true },
        { key("z", { Ctrl, Shift }), std::nullopt, false, false, true },
        { key("z"), std::nullopt, false, false, true },
        { key("r", Ctrl), "rename" },
        { key("p", Ctrl), "pin" },
        { key(",", Ctrl), "prefs" },
        { key("p", { Ctrl, Alt }), std::nullopt },
        { key("p"), std::nullopt },
        { key("a", Ctrl), std::nullopt },
        { key("1", Ctrl), std::nullopt },
        { key("left"), "hidePreview" },
        { key("right"), "showPreview" },
        { key("left"), "showPreview", false, true },
        { key("right"), "hidePreview", false, true },
        { key("right", Shift), std::nullopt, false, true },
        { key("left", Ctrl), std::nullopt, false, true },
        { key("left", Alt), "hidePreview" },
        { key("down"), "next" },
        { key("down", Alt), "next" },
        { key("down", { Ctrl, Alt }), "last" },
        { key("down", { Ctrl, Shift }), "last" },
        { key("up"), "prev" },
        { key("up", Ctrl), "first" },
        { key("tab"), std::nullopt },
    };
    for (const auto& c : cases) {
        auto name = c.event.keyCode ? std::string(*platform::keyNameForCode(*c.event.keyCode)) : "keypad enter";
        EXPECT_EQ(ClipboardKeyCommands::command(c.event, false, c.multipleSelected, c.previewOnLeft, c.undoPending), c.command)
            << name << " with modifiers " << int(c.event.modifiers.bits()) << (c.multipleSelected ? ", several chosen" : "")
            << (c.previewOnLeft ? ", preview on the left" : "") << (c.undoPending ? ", undo pending" : "");
        // While the page edits text every key is the page's.
        EXPECT_EQ(ClipboardKeyCommands::command(c.event, true, c.multipleSelected, c.previewOnLeft, c.undoPending), std::nullopt) << name;
    }
}

} // namespace
