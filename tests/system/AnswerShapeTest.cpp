#include "system/AnswerShape.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using sys::AnswerShape;

TEST(AnswerShapeTest, ValuesAgainstShapes)
{
    struct Case {
        const char* what;
        const char* value;
        const char* shape;
        std::optional<std::string> sentence; // none: the value fits
    };
    const Case cases[] = {
        { "integer 3", "3", R"({"type": "integer"})", std::nullopt },
        { "integer 3.0", "3.0", R"({"type": "integer"})", std::nullopt },
        { "integer 3.5", "3.5", R"({"type": "integer"})", "answer: integer, not a number" },
        { "integer true", "true", R"({"type": "integer"})", "answer: integer, not a boolean" },
        { "number true", "true", R"({"type": "number"})", "answer: number, not a boolean" },
        { "number -2e3", "-2e3", R"({"type": "number"})", std::nullopt },
        { "string or null, null", "null", R"({"type": ["string", "null"]})", std::nullopt },
        { "string or null, text", R"("x")", R"({"type": ["string", "null"]})", std::nullopt },
        { "string or null, 2", "2", R"({"type": ["string", "null"]})", "answer: string or null, not a number" },
        { "object, null", "null", R"({"type": "object"})", "answer: object, not null" },
        { "array, object", "{}", R"({"type": "array"})", "answer: array, not an object" },
        { "object, list", "[]", R"({"type": "object"})", "answer: object, not a list" },
        { "boolean, text", R"("yes")", R"({"type": "boolean"})", "answer: boolean, not a string" },
        { "unknown type name", "[1]", R"({"type": "date"})", std::nullopt },
        { "unknown name among known ones", "4", R"({"type": ["string", "date"]})", std::nullopt },
        { "type not usable: a number", R"("x")", R"({"type": 3})", std::nullopt },
        { "type not usable: a list with a number", R"("x")", R"({"type": ["number", 3]})", std::nullopt },
        { "type as an empty list", R"("x")", R"({"type": []})", std::nullopt },
        { "required with null", R"({"who": null})", R"({"required": ["who"]})", "answer.who is missing" },
        { "required absent, in list order", R"({"b": 1})", R"({"required": ["a", "b", "c"]})", "answer.a is missing" },
        { "required present", R"({"who": 0})", R"({"required": ["who"]})", std::nullopt },
        { "required not a list", "{}", R"({"required": "who"})", std::nullopt },
        { "required with a non-text", R"({})", R"({"required": ["who", 2]})", std::nullopt },
        { "required on a non-object", "3", R"({"required": ["who"]})", std::nullopt },
        { "property of the wrong type", R"({"person": 3})", R"({"properties": {"person": {"type": "string"}}})",
            "answer.person: string, not a number" },
        { "null property not checked", R"({"person": null})", R"({"properties": {"person": {"type": "string"}}})", std::nullopt },
        { "absent property not checked", "{}", R"({"properties": {"person": {"type": "string"}}})", std::nullopt },
        { "property shape not an object", R"({"person": 3})", R"({"properties": {"person": "string"}})", std::nullopt },
        { "unnamed property not checked", R"({"other": 3})", R"({"properties": {"person": {"type": "string"}}})", std::nullopt },
        { "items index", R"([1, "two"])", R"({"items": {"type": "number"}})", "answer[1]: number, not a string" },
        { "items all fit", "[1, 2.5]", R"({"items": {"type": "number"}})", std::nullopt },
        { "nested path", R"({"a": {"b": 1}})", R"({"properties": {"a": {"properties": {"b": {"type": "string"}}}}})",
            "answer.a.b: string, not a number" },
        { "list in an object in a list", R"([{"tags": ["x", 2]}])",
            R"({"items": {"properties": {"tags": {"items": {"type": "string"}}}}})", "answer[0].tags[1]: string, not a number" },
        { "enum match then type refusal", R"("red")", R"({"enum": ["red"], "type": "number"})", "answer: number, not a string" },
        { "enum refusal comes first", "true", R"({"enum": ["green", "blue"], "type": "string"})", "answer: one of green, blue" },
        { "enum numbers by value", "2", R"({"enum": [1, 2.0]})", std::nullopt },
        { "enum numbers written plainly", "4", R"({"enum": [1, 2.0, 2.5, -3]})", "answer: one of 1, 2, 2.5, -3" },
        { "enum other values", R"("x")", R"({"enum": [true, null, [1, "a"], {"k": 1}]})",
            R"(answer: one of true, null, [1,"a"], {"k":1})" },
        { "enum lists element by element", "[1, 2]", R"({"enum": [[1, 2.0]]})", std::nullopt },
        { "enum objects by members", R"({"a": 1})", R"({"enum": [{"a": 2}]})", R"(answer: one of {"a":2})" },
        { "a Boolean is not 1", "true", R"({"enum": [1]})", "answer: one of 1" },
        { "enum not a list", "5", R"({"enum": 5})", std::nullopt },
        { "empty shape, null", "null", "{}", std::nullopt },
        { "empty shape, text", R"("x")", "{}", std::nullopt },
        { "empty shape, number", "1.5", "{}", std::nullopt },
        { "empty shape, list", "[null]", "{}", std::nullopt },
        { "empty shape, object", R"({"a": null})", "{}", std::nullopt },
        { "shape not an object", "1", R"("string")", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnswerShape::checkShape(json::parse(c.value), json::parse(c.shape), "answer"), c.sentence) << c.what;
}

TEST(AnswerShapeTest, ThePathIsTheCallers)
{
    auto shape = json::parse(R"({"required": ["person"], "properties": {"person": {"type": "string"}}})");
    EXPECT_EQ(AnswerShape::checkShape(json::object(), shape, "input"), "input.person is missing");
    EXPECT_EQ(AnswerShape::checkShape(json { { "person", 3 } }, shape, "example.output"), "example.output.person: string, not a number");
    EXPECT_EQ(AnswerShape::checkShape("red", json::parse(R"({"enum": ["green", "blue"]})"), "input"), "input: one of green, blue");
}

} // namespace
