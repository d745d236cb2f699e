#include "app/ShortcutTexts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace {

TEST(ShortcutTextsTest, Labels)
{
    struct Case {
        const char* text;
        const char* label;
    };
    const Case cases[] = {
        { "hold:option", "Hold Alt" },
        { "hold:globe", "Hold Fn" },
        { "hold:fn", "Hold Fn" },
        { "hold:ctrl", "Hold Ctrl" },
        { "hold:⌘", "Hold hold:⌘" },
        { "hold:OPTION", "Hold hold:OPTION" },
        { "double:cmd", "Ctrl Ctrl" },
        { "double:shift", "Shift Shift" },
        { "double:nope", "double:nope double:nope" },
        { "cmd+shift+k", "Ctrl+Shift+K" },
        { "ctrl+option+space", "Ctrl+Alt+Space" },
        { "cmd+f5", "Ctrl+F5" },
        { "shift+return", "Shift+Enter" },
        { "Option+Escape", "Alt+Esc" },
        { "k", "K" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::shortcutLabel(c.text), c.label) << c.text;
}

TEST(ShortcutTextsTest, TextsAndItems)
{
    struct Case {
        const char* text;
        nlohmann::json item;
    };
    const Case toItem[] = {
        { "double:cmd", { { "doubleTap", "cmd" } } },
        { "hold:Option", { { "hold", "Option" } } },
        { "hold:", { { "hold", "" } } },
        { "cmd+k", { { "keys", "cmd+k" } } },
        { "Hold:cmd", { { "keys", "Hold:cmd" } } },
        { "none", { { "keys", "none" } } },
    };
    for (const auto& c : toItem)
        EXPECT_EQ(app::parseShortcutText(c.text), c.item) << c.text;

    struct Back {
        nlohmann::json item;
        std::optional<std::string> text;
    };
    const Back toText[] = {
        { { { "hold", "FN" } }, "hold:fn" },
        { { { "keys", "Cmd+K" } }, "Cmd+K" },
        { { { "keys", "cmd+k" }, { "doubleTap", "cmd" } }, "cmd+k" },
        { { { "doubleTap", "Option" }, { "hold", "ctrl" } }, "hold:ctrl" },
        { { { "doubleTap", "Option" } }, "double:option" },
        { { { "keys", 3 }, { "doubleTap", "⌘" } }, "double:⌘" },
        { { { "action", "open" } }, std::nullopt },
        { nlohmann::json::array(), std::nullopt },
    };
    for (const auto& c : toText)
        EXPECT_EQ(app::shortcutTextFromItem(c.item), c.text) << c.item.dump();
}

TEST(ShortcutTextsTest, Refusals)
{
    const std::string shiftSentence = "Shift is for typing: hold or double-tap Fn, Alt or Ctrl instead.";
    struct Case {
        const char* text;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        { "unknown", "ZelkAI can't use that key yet." },
        { "hold:shift", shiftSentence },
        { "double:shift", shiftSentence },
        { "hold:fn", std::nullopt },
        { "shift+k", std::nullopt },
        { "none", std::nullopt },
        { "Unknown", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::shortcutRefusal(c.text, "ZelkAI"), c.refusal) << c.text;
}

} // namespace
