#include "connections/JsonFields.h"

namespace connections {

std::optional<std::string> textIn(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

nlohmann::json objectIn(const nlohmann::json& object, const char* key)
{
    if (object.is_object())
        if (auto found = object.find(key); found != object.end() && found->is_object())
            return *found;
    return nlohmann::json::object();
}

} // namespace connections
