#pragma once

#include "platform/EventMonitors.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace platform {

// A key the program can name: its lower-case name, its code (the key codes
// that app shortcut texts and the builder's key presses are written in; they
// follow the Mac's ANSI keyboard) and the X key symbol that the key gives
// without modifiers.
struct KeyName {
    std::string_view name;
    std::uint16_t code;
    std::uint32_t keysym;
};

// The 76 named keys, in their fixed order. Some codes have two names
// ("return" and "enter", "delete" and "backspace", "escape" and "esc").
std::span<const KeyName> keyNames();

std::optional<std::uint16_t> keyCodeNamed(std::string_view name);
// The first name of a code in table order.
std::optional<std::string_view> keyNameForCode(std::uint16_t code);
std::optional<std::uint16_t> keyCodeForKeysym(std::uint32_t keysym);
std::optional<std::uint32_t> keysymForCode(std::uint16_t code);

// The modifier a name stands for ("cmd", "⌥", "globe"…), given lower-cased;
// every command name is Control.
std::optional<Modifier> modifierNamed(std::string_view name);

} // namespace platform
