#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <vector>

namespace registry {

// Readers for lists and dictionaries kept in the user defaults. A stored value
// of the wrong shape keeps its good entries: the entries of another type are
// skipped here and left in place by writers that change the raw value.

// The strings of a stored list, in order; anything but a list reads as empty.
std::vector<std::string> storedStrings(const nlohmann::json& value);
// The string values of a stored dictionary; anything but a dictionary reads as empty.
std::map<std::string, std::string> storedStringMap(const nlohmann::json& value);

} // namespace registry
