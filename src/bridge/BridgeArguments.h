#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace bridge {

// Arguments of a page message. An argument that is missing or of another type
// than asked for counts as missing; so does a number that is not finite.

std::optional<std::string> stringArgument(const nlohmann::json& body, const std::string& key);
// A text of 1 to `longest` user-perceived characters; a longer or empty one counts as missing.
std::optional<std::string> textArgument(const nlohmann::json& body, const std::string& key, std::size_t longest);
std::optional<bool> booleanArgument(const nlohmann::json& body, const std::string& key);
std::optional<double> numberArgument(const nlohmann::json& body, const std::string& key);
// A number taken as a 64-bit integer, its fraction dropped; a number beyond
// the 64-bit range counts as missing.
std::optional<std::int64_t> integerArgument(const nlohmann::json& body, const std::string& key);
// A finite number brought into [lowest, highest], its fraction dropped.
std::int64_t clampedInteger(double value, std::int64_t lowest, std::int64_t highest);

} // namespace bridge
