#include "platform/KeyNames.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

TEST(KeyNamesTest, SeventySixNamesWithTheirCodes)
{
    auto names = platform::keyNames();
    ASSERT_EQ(names.size(), 76u);
    std::set<std::string_view> seen;
    std::map<std::uint16_t, std::set<std::string_view>> byCode;
    for (const auto& key : names) {
        EXPECT_TRUE(seen.insert(key.name).second) << key.name;
        byCode[key.code].insert(key.name);
    }
    // Three codes have two names; every other code has one.
    std::map<std::uint16_t, std::set<std::string_view>> shared;
    for (const auto& [code, codeNames] : byCode)
        if (codeNames.size() > 1)
            shared[code] = codeNames;
    std::map<std::uint16_t, std::set<std::string_view>> expected = {
        { 36, { "return", "enter" } },
        { 51, { "delete", "backspace" } },
        { 53, { "escape", "esc" } },
    };
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(names.front().name, "a");
    EXPECT_EQ(names.back().name, "forwarddelete");
}

TEST(KeyNamesTest, NamesCodesAndKeySymbolsAgree)
{
    struct Case {
        const char* name;
        std::uint16_t code;
        std::uint32_t keysym;
    };
    const Case cases[] = {
        { "a", 0, XK_a }, { "s", 1, XK_s }, { "b", 11, XK_b }, { "t", 17, XK_t },
        { "6", 22, XK_6 }, { "5", 23, XK_5 }, { "=", 24, XK_equal }, { "0", 29, XK_0 },
        { "l", 37, XK_l }, { "\\", 42, XK_backslash }, { ".", 47, XK_period }, { "`", 50, XK_grave },
        { "return", 36, XK_Return }, { "tab", 48, XK_Tab }, { "space", 49, XK_space },
        { "delete", 51, XK_BackSpace }, { "escape", 53, XK_Escape },
        { "f1", 122, XK_F1 }, { "f2", 120, XK_F2 }, { "f3", 99, XK_F3 }, { "f4", 118, XK_F4 },
        { "f5", 96, XK_F5 }, { "f6", 97, XK_F6 }, { "f7", 98, XK_F7 }, { "f8", 100, XK_F8 },
        { "f9", 101, XK_F9 }, { "f10", 109, XK_F10 }, { "f11", 103, XK_F11 }, { "f12", 111, XK_F12 },
        { "left", 123, XK_Left }, { "right", 124, XK_Right }, { "down", 125, XK_Down }, { "up", 126, XK_Up },
        { "home", 115, XK_Home }, { "end", 119, XK_End }, { "pageup", 116, XK_Prior },
        { "pagedown", 121, XK_Next }, { "forwarddelete", 117, XK_Delete },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::keyCodeNamed(c.name), c.code) << c.name;
        EXPECT_EQ(platform::keyCodeForKeysym(c.keysym), c.code) << c.name;
        EXPECT_EQ(platform::keysymForCode(c.code), c.keysym) << c.name;
    }
    // Two names of one code: the first in table order names it.
    EXPECT_EQ(platform::keyNameForCode(36), "return");
    EXPECT_EQ(platform::keyNameForCode(51), "delete");
    EXPECT_EQ(platform::keyNameForCode(53), "escape");
    // No name: codes and keys outside the table, and names in other cases.
    EXPECT_EQ(platform::keyNameForCode(10), std::nullopt);
    EXPECT_EQ(platform::keyCodeForKeysym(XK_F13), std::nullopt);
    EXPECT_EQ(platform::keyCodeForKeysym(XK_KP_Enter), std::nullopt);
    EXPECT_EQ(platform::keyCodeForKeysym(XK_A), std::nullopt); // only the unshifted symbol names a key
    EXPECT_EQ(platform::keyCodeNamed("K"), std::nullopt);
    EXPECT_EQ(platform::keyCodeNamed("plus"), std::nullopt);
}

} // namespace
