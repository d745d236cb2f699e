#include "system/AnswerShape.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <vector>

namespace sys {

namespace {

using json = nlohmann::json;

const json* member(const json& object, const char* key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool accepts(const std::string& typeName, const json& value)
{
    if (typeName == "string")
        return value.is_string();
    if (typeName == "number")
        return value.is_number();
    if (typeName == "integer") {
        if (value.is_number_integer())
            return true;
        if (!value.is_number_float())
            return false;
        double number = value.get<double>();
        return number == std::round(number);
    }
    if (typeName == "boolean")
        return value.is_boolean();
    if (typeName == "object")
        return value.is_object();
    if (typeName == "array")
        return value.is_array();
    if (typeName == "null")
        return value.is_null();
    return true;
}

// The type names a shape checks: a text, or a list that holds only texts.
std::vector<std::string> typeNames(const json& shape)
{
    const auto* type = member(shape, "type");
    if (!type)
        return {};
    if (type->is_string())
        return { type->get<std::string>() };
    if (!type->is_array())
        return {};
    std::vector<std::string> names;
    for (const auto& name : *type) {
        if (!name.is_string())
            return {};
        names.push_back(name.get<std::string>());
    }
    return names;
}

// A number as people write it: whole numbers without a decimal part.
std::string numberText(const json& number)
{
    if (number.is_number_integer())
        return number.dump();
    double value = number.get<double>();
    if (value == std::round(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char buffer[32];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// An allowed value in the enum sentence: texts bare, numbers in their usual form.
std::string plainText(const json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number())
        return numberText(value);
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

} // namespace

std::string AnswerShape::typeWord(const json& value)
{
    if (value.is_null())
        return "null";
    if (value.is_boolean())
        return "a boolean";
    if (value.is_number())
        return "a number";
    if (value.is_string())
        return "a string";
    if (value.is_array())
        return "a list";
    if (value.is_object())
        return "an object";
    return "something else";
}

std::optional<std::string> AnswerShape::checkShape(const json& value, const json& shape, const std::string& path)
{
    if (!shape.is_object())
        return std::nullopt;

    if (const auto* allowed = member(shape, "enum"); allowed && allowed->is_array()) {
        bool found = false;
        std::vector<std::string> texts;
        for (const auto& candidate : *allowed) {
            // Numbers compare by value; a Boolean never equals a number.
            if (candidate == value)
                found = true;
            texts.push_back(plainText(candidate));
        }
        if (!found)
            return path + ": one of " + joined(texts, ", ");
    }

    auto names = typeNames(shape);
    if (!names.empty()) {
        bool fits = false;
        for (const auto& name : names)
            fits = fits || accepts(name, value);
        if (!fits)
            return path + ": " + joined(names, " or ") + ", not " + typeWord(value);
    }

    if (value.is_object()) {
        if (const auto* required = member(shape, "required"); required && required->is_array()) {
            bool usable = true;
            for (const auto& name : *required)
                usable = usable && name.is_string();
            if (usable)
                for (const auto& name : *required) {
                    auto property = value.find(name.get<std::string>());
                    if (property == value.end() || property->is_null())
                        return path + "." + name.get<std::string>() + " is missing";
                }
        }
        if (const auto* properties = member(shape, "properties"); properties && properties->is_object()) {
            for (const auto& [name, propertyShape] : properties->items()) {
                if (!propertyShape.is_object())
                    continue;
                auto property = value.find(name);
                if (property == value.end() || property->is_null())
                    continue;
                if (auto problem = checkShape(*property, propertyShape, path + "." + name))
                    return problem;
            }
        }
    }

    if (value.is_array()) {
        if (const auto* items = member(shape, "items"); items && items->is_object()) {
            for (size_t index = 0; index < value.size(); ++index)
                if (auto problem = checkShape(value[index], *items, path + "[" + std::to_string(index) + "]"))
                    return problem;
        }
    }
    return std::nullopt;
}

nlohmann::json AnswerShape::declaredShape(const nlohmann::json& service, const char* key)
{
    if (!service.is_object())
        return nlohmann::json::object();
    auto shape = service.find(key);
    return shape != service.end() && shape->is_object() ? *shape : nlohmann::json::object();
}

} // namespace sys
