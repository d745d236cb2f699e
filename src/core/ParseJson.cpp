#include "core/ParseJson.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace core {

namespace {

// A scan of the brackets outside strings: cheap, and it needs no stack.
std::optional<Error> nestedTooDeep(std::string_view text, size_t maxDepth)
{
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth)
                return Error("The JSON text nests deeper than " + std::to_string(maxDepth) + " levels.");
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

template<typename Json>
Result<Json> parse(std::string_view text, size_t maxDepth)
{
    if (auto error = nestedTooDeep(text, maxDepth))
        return *error;
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return Error("The text is not valid JSON.");
    return parsed;
}

} // namespace

Result<nlohmann::json> parseJson(std::string_view text, size_t maxDepth)
{
    return parse<nlohmann::json>(text, maxDepth);
}

Result<nlohmann::ordered_json> parseOrderedJson(std::string_view text, size_t maxDepth)
{
    return parse<nlohmann::ordered_json>(text, maxDepth);
}

} // namespace core
