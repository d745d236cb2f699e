#include "mainwindow/PageCalls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST(PageCalls, ArgumentsBecomeOneSpreadArrayOrTheCallIsDropped)
{
    struct Case {
        const char* method;
        json arguments;
        std::optional<std::string> script;
    };
    const Case cases[] = {
        { "tab", json::array({ "settings" }), R"(chat.tab(...["settings"]))" },
        { "clear", json::array(), "chat.clear(...[])" },
        { "add", json::array({ "user", "a\"b", nullptr, 2, true }), R"(chat.add(...["user","a\"b",null,2,true]))" },
        // Text that could close the page's script element never appears as such.
        { "add", json::array({ "</script><script>alert(1)" }), R"x(chat.add(...["\u003c/script>\u003cscript>alert(1)"]))x" },
        { "add", json::array({ std::string("bad \xff byte") }), std::nullopt },
        { "load", json::array({ json { { "nested", std::string("\xc3") } } }), std::nullopt },
        { "tab", json("settings"), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mainwindow::pageCallScript("chat", c.method, c.arguments), c.script) << c.arguments.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(PageCalls, PageJSONStaysValidJSON)
{
    json value = { { "a<b", "<svg><path d=\"M1 1\"/></svg>" } };
    auto text = mainwindow::pageJSON(value);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find('<'), std::string::npos);
    EXPECT_EQ(json::parse(*text), value);
}

} // namespace
