#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace connections {

// The text under the key when the value is an object holding one there.
std::optional<std::string> textIn(const nlohmann::json& object, const char* key);
// The value under the key when it is an object, else an empty object.
nlohmann::json objectIn(const nlohmann::json& object, const char* key);

} // namespace connections
