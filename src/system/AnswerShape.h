#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace sys {

// The shape language of the services apps offer each other: a JSON object
// with "type", "enum", "required", "properties" and "items", each optional.
// A key in a form the checker can't use is ignored, so a malformed shape
// accepts more, not less.
class AnswerShape {
public:
    // Nothing when the value fits the shape, else one sentence naming where
    // it doesn't: "input.person: string, not a number", "input.who is
    // missing", "answer: one of green, blue". The first problem found wins.
    static std::optional<std::string> checkShape(const nlohmann::json& value, const nlohmann::json& shape, const std::string& path);

    // A service's declared shape under `key` ("input", "output"): the object
    // given, else the empty shape, which takes anything.
    static nlohmann::json declaredShape(const nlohmann::json& service, const char* key);

    // What the value is, as a mismatch sentence names it: "null", "a boolean",
    // "a number", "a string", "a list", "an object".
    static std::string typeWord(const nlohmann::json& value);
};

} // namespace sys
