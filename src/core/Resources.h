#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace core {

// Files under src/resources, embedded at build time, by their path there
// ("Info.json", "pages/default.html").
std::optional<std::string_view> resource(std::string_view path);
std::vector<std::string_view> resourcePaths();

} // namespace core
