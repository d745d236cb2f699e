#include "clipboard/ClipboardKeyCommands.h"

#include "platform/EventMonitors.h"
#include "platform/KeyNames.h"

#include <cstdint>
#include <string_view>

namespace clipboard {

namespace {

using platform::Modifier;
using platform::ModifierFlags;

// The keypad's Enter has no code of its own; it counts as Return.
constexpr std::uint32_t kKeypadEnterKeysym = 0xff8d;

bool isKey(std::optional<std::uint16_t> code, std::string_view name)
{
    return code && code == platform::keyCodeNamed(name);
}

} // namespace

std::optional<std::string> ClipboardKeyCommands::command(const platform::MonitoredEvent& event, bool editing, bool multipleSelected,
    bool previewOnLeft, bool undoPending)
{
    if (editing)
        return std::nullopt;
    // Control is the command key; Shift and Alt count beside it, nothing else does.
    auto held = event.modifiers.restrictedTo({ Modifier::Shift, Modifier::Control, Modifier::Alt });
    bool command = held.contains(Modifier::Control);
    bool shift = held.contains(Modifier::Shift);
    bool commandAlone = held == ModifierFlags(Modifier::Control);
    auto code = event.keysym == kKeypadEnterKeysym ? platform::keyCodeNamed("return") : event.keyCode;

    if (isKey(code, "return")) {
        if (commandAlone)
            return "toggle";
        if (held == ModifierFlags { Modifier::Shift, Modifier::Control })
            return "range";
        return "paste";
    }
    if (isKey(code, "escape"))
        return multipleSelected ? "clearSelection" : "escape";
    if (isKey(code, "delete")) {
        if (multipleSelected)
            return "bulkDelete";
        if (commandAlone)
            return "deleteSelected";
        return std::nullopt;
    }
    if (commandAlone) {
        if (isKey(code, "z"))
            return undoPending ? std::optional<std::string>("undo") : std::nullopt;
        if (isKey(code, "r"))
            return "rename";
        if (isKey(code, "p"))
            return "pin";
        if (isKey(code, ","))
            return "prefs";
    }
    if (isKey(code, "left") || isKey(code, "right")) {
        if (shift || command)
            return std::nullopt;
        bool towardPreview = isKey(code, "left") == previewOnLeft;
        return towardPreview ? "showPreview" : "hidePreview";
    }
    if (isKey(code, "down"))
        return command ? "last" : "next";
    if (isKey(code, "up"))
        return command ? "first" : "prev";
    return std::nullopt;
}

} // namespace clipboard
