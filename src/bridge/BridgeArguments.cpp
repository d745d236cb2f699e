#include "bridge/BridgeArguments.h"

#include "core/JsonNumbers.h"
#include "registry/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace bridge {

namespace {

const nlohmann::json* argument(const nlohmann::json& body, const std::string& key)
{
    if (!body.is_object())
        return nullptr;
    auto it = body.find(key);
    return it == body.end() ? nullptr : &*it;
}

} // namespace

std::optional<std::string> stringArgument(const nlohmann::json& body, const std::string& key)
{
    auto* value = argument(body, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::string> textArgument(const nlohmann::json& body, const std::string& key, std::size_t longest)
{
    auto text = stringArgument(body, key);
    if (!text || text->empty())
        return std::nullopt;
    // A text longer than the limit has more bytes than its first characters.
    if (text->size() > longest && registry::UnicodeText::prefix(*text, longest).size() != text->size())
        return std::nullopt;
    return text;
}

std::optional<bool> booleanArgument(const nlohmann::json& body, const std::string& key)
{
    auto* value = argument(body, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<double> numberArgument(const nlohmann::json& body, const std::string& key)
{
    auto* value = argument(body, key);
    if (!value || !value->is_number())
        return std::nullopt;
    double number = value->get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<std::int64_t> integerArgument(const nlohmann::json& body, const std::string& key)
{
    auto* value = argument(body, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return core::jsonInteger(*value);
    auto number = numberArgument(body, key);
    if (!number)
        return std::nullopt;
    double whole = std::trunc(*number);
    // 2^63 is exactly representable; everything below it converts safely.
    if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::int64_t clampedInteger(double value, std::int64_t lowest, std::int64_t highest)
{
    if (std::isnan(value))
        return lowest;
    if (value <= static_cast<double>(lowest))
        return lowest;
    if (value >= static_cast<double>(highest))
        return highest;
    auto whole = static_cast<std::int64_t>(std::trunc(value));
    return std::clamp(whole, lowest, highest);
}

} // namespace bridge
