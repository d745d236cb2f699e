#include "mainwindow/PageActions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using mainwindow::PageActions;
using mainwindow::PageArguments;
using nlohmann::json;
using Strings = std::vector<std::string>;

// What each reader makes of one key of the same body.
struct ReadingCase {
    const char* key;
    std::optional<std::string> string;
    std::optional<bool> boolean;
    std::optional<Strings> strings;
    std::optional<size_t> objects; // how many
};

TEST(PageArguments, EachValueCountsOnlyAsItsOwnType)
{
    json body = json::parse(R"({
        "action": "x",
        "text": "  As typed \n",
        "empty": "",
        "number": 1,
        "yes": true,
        "no": false,
        "zero": 0,
        "word": "true",
        "null": null,
        "names": ["a", "b"],
        "none": [],
        "mixed": ["a", 1],
        "nested": [["a"]],
        "items": [{"kind": "camera"}, {}],
        "itemsAndText": [{"kind": "camera"}, "x"],
        "object": {"a": "b"}
    })");
    const ReadingCase cases[] = {
        { "text", "  As typed \n", {}, {}, {} },
        { "empty", "", {}, {}, {} },
        { "number", {}, {}, {}, {} },
        { "yes", {}, true, {}, {} },
        { "no", {}, false, {}, {} },
        { "zero", {}, {}, {}, {} },
        { "word", "true", {}, {}, {} },
        { "null", {}, {}, {}, {} },
        { "names", {}, {}, Strings { "a", "b" }, {} },
        { "none", {}, {}, Strings {}, 0 },
        { "mixed", {}, {}, {}, {} },
        { "nested", {}, {}, {}, {} },
        { "items", {}, {}, {}, 2 },
        { "itemsAndText", {}, {}, {}, {} },
        { "object", {}, {}, {}, {} },
        { "absent", {}, {}, {}, {} },
        { "Text", {}, {}, {}, {} },
    };
    PageArguments arguments(body);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(arguments.string(c.key), c.string);
        EXPECT_EQ(arguments.boolean(c.key), c.boolean);
        EXPECT_EQ(arguments.strings(c.key), c.strings);
        auto objects = arguments.objects(c.key);
        EXPECT_EQ(objects ? std::optional<size_t>(objects->size()) : std::nullopt, c.objects);
    }
    EXPECT_EQ(arguments.stringOr("number", "default"), "default");
    EXPECT_EQ(arguments.stringOr("empty", "default"), "");
}

TEST(PageActions, OnlyAnExactNameWithItsRequiredStringsRuns)
{
    PageActions actions;
    std::vector<json> ran;
    actions.add("retry", { "text" }, [&](const PageArguments& arguments) { ran.push_back(arguments.body()); });
    actions.add("stop", [&](const PageArguments& arguments) { ran.push_back(arguments.body()); });
    actions.add("stop", [&](const PageArguments&) { ran.push_back("second handler"); });

    const char* ignored[] = {
        R"("retry")",
        R"(["retry"])",
        R"(7)",
        R"(null)",
        R"({})",
        R"({"action": 7})",
        R"({"action": null, "text": "x"})",
        R"({"action": "Retry", "text": "x"})",
        R"({"action": "retry ", "text": "x"})",
        R"({"action": "STOP"})",
        R"({"action": "retry"})",
        R"({"action": "retry", "text": 5})",
        R"({"action": "retry", "text": ["x"]})",
        R"({"action": "unknown"})",
    };
    for (const char* message : ignored)
        actions.dispatch(json::parse(message));
    EXPECT_TRUE(ran.empty());

    actions.dispatch(json::parse(R"({"action": "retry", "text": "", "base": 3})"));
    actions.dispatch(json::parse(R"({"action": "stop", "extra": [1]})"));
    EXPECT_EQ(ran, (std::vector<json> { json::parse(R"({"action": "retry", "text": "", "base": 3})"), json::parse(R"({"action": "stop", "extra": [1]})") }));
    EXPECT_TRUE(actions.contains("retry"));
    EXPECT_FALSE(actions.contains("retr"));
}

} // namespace
