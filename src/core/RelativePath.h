#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace core {

// A relative path that names a file inside whatever folder it is appended
// to: forward-slash segments, none of them empty, "." or "..". Absolute
// paths and anything else give none.
std::optional<std::filesystem::path> pathInsideFolder(const std::string& path);

} // namespace core
