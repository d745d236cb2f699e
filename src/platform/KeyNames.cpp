#include "platform/KeyNames.h"

#include <X11/keysym.h>

#include <array>

namespace platform {

namespace {

constexpr std::array<KeyName, 76> kKeyNames = { {
    { "a", 0, XK_a },
    { "s", 1, XK_s },
    { "d", 2, XK_d },
    { "f", 3, XK_f },
    { "h", 4, XK_h },
    { "g", 5, XK_g },
    { "z", 6, XK_z },
    { "x", 7, XK_x },
    { "c", 8, XK_c },
    { "v", 9, XK_v },
    { "b", 11, XK_b },
    { "q", 12, XK_q },
    { "w", 13, XK_w },
    { "e", 14, XK_e },
    { "r", 15, XK_r },
    { "y", 16, XK_y },
    { "t", 17, XK_t },
    { "1", 18, XK_1 },
    { "2", 19, XK_2 },
    { "3", 20, XK_3 },
    { "4", 21, XK_4 },
    { "6", 22, XK_6 },
    { "5", 23, XK_5 },
    { "=", 24, XK_equal },
    { "9", 25, XK_9 },
    { "7", 26, XK_7 },
    { "-", 27, XK_minus },
    { "8", 28, XK_8 },
    { "0", 29, XK_0 },
    { "]", 30, XK_bracketright },
    { "o", 31, XK_o },
    { "u", 32, XK_u },
    { "[", 33, XK_bracketleft },
    { "i", 34, XK_i },
    { "p", 35, XK_p },
    { "l", 37, XK_l },
    { "j", 38, XK_j },
    { "'", 39, XK_apostrophe },
    { "k", 40, XK_k },
    { ";", 41, XK_semicolon },
    { "\\", 42, XK_backslash },
    { ",", 43, XK_comma },
    { "/", 44, XK_slash },
    { "n", 45, XK_n },
    { "m", 46, XK_m },
    { ".", 47, XK_period },
    { "`", 50, XK_grave },
    { "return", 36, XK_Return },
    { "enter", 36, XK_Return },
    { "tab", 48, XK_Tab },
    { "space", 49, XK_space },
    { "delete", 51, XK_BackSpace },
    { "backspace", 51, XK_BackSpace },
    { "escape", 53, XK_Escape },
    { "esc", 53, XK_Escape },
    { "f1", 122, XK_F1 },
    { "f2", 120, XK_F2 },
    { "f3", 99, XK_F3 },
    { "f4", 118, XK_F4 },
    { "f5", 96, XK_F5 },
    { "f6", 97, XK_F6 },
    { "f7", 98, XK_F7 },
    { "f8", 100, XK_F8 },
    { "f9", 101, XK_F9 },
    { "f10", 109, XK_F10 },
    { "f11", 103, XK_F11 },
    { "f12", 111, XK_F12 },
    { "left", 123, XK_Left },
    { "right", 124, XK_Right },
    { "down", 125, XK_Down },
    { "up", 126, XK_Up },
    { "home", 115, XK_Home },
    { "end", 119, XK_End },
    { "pageup", 116, XK_Prior },
    { "pagedown", 121, XK_Next },
    { "forwarddelete", 117, XK_Delete },
} };

struct ModifierName {
    std::string_view name;
    Modifier modifier;
};

constexpr std::array<ModifierName, 16> kModifierNames = { {
    { "cmd", Modifier::Control },
    { "command", Modifier::Control },
    { "\u2318", Modifier::Control }, // the Command symbol, as stored keys may write it
    { "shift", Modifier::Shift },
    { "⇧", Modifier::Shift },
    { "alt", Modifier::Alt },
    { "option", Modifier::Alt },
    { "opt", Modifier::Alt },
    { "\u2325", Modifier::Alt }, // the Option symbol
    { "ctrl", Modifier::Control },
    { "control", Modifier::Control },
    { "\u2303", Modifier::Control }, // the Control symbol
    { "fn", Modifier::Function },
    { "function", Modifier::Function },
    { "globe", Modifier::Function },
    { "🌐", Modifier::Function },
} };

} // namespace

std::optional<Modifier> modifierNamed(std::string_view name)
{
    for (const auto& entry : kModifierNames)
        if (entry.name == name)
            return entry.modifier;
    return std::nullopt;
}

std::span<const KeyName> keyNames()
{
    return kKeyNames;
}

std::optional<std::uint16_t> keyCodeNamed(std::string_view name)
{
    for (const auto& key : kKeyNames)
        if (key.name == name)
            return key.code;
    return std::nullopt;
}

std::optional<std::string_view> keyNameForCode(std::uint16_t code)
{
    for (const auto& key : kKeyNames)
        if (key.code == code)
            return key.name;
    return std::nullopt;
}

std::optional<std::uint16_t> keyCodeForKeysym(std::uint32_t keysym)
{
    for (const auto& key : kKeyNames)
        if (key.keysym == keysym)
            return key.code;
    return std::nullopt;
}

std::optional<std::uint32_t> keysymForCode(std::uint16_t code)
{
    for (const auto& key : kKeyNames)
        if (key.code == code)
            return key.keysym;
    return std::nullopt;
}

} // namespace platform
