#include "registry/StoredValues.h"

#include <nlohmann/json.hpp>

namespace registry {

std::vector<std::string> storedStrings(const nlohmann::json& value)
{
    std::vector<std::string> strings;
    if (!value.is_array())
        return strings;
    for (const auto& element : value)
        if (element.is_string())
            strings.push_back(element.get<std::string>());
    return strings;
}

std::map<std::string, std::string> storedStringMap(const nlohmann::json& value)
{
    std::map<std::string, std::string> map;
    if (!value.is_object())
        return map;
    for (const auto& [key, element] : value.items())
        if (element.is_string())
            map.emplace(key, element.get<std::string>());
    return map;
}

} // namespace registry
