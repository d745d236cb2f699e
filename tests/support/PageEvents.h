#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace test {

// The details of the `zelk:<name>` events among the scripts a fake page was
// given, in order.
std::vector<nlohmann::json> pageEventDetails(const std::vector<std::string>& evaluatedScripts, std::string_view name);

} // namespace test
