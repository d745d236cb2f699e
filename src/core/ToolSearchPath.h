#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace core {

// PATH for the programs that are the person's own tools: the coding agent
// and local MCP servers. ~/.local/bin and /usr/local/bin go in front of the inherited PATH, or of /usr/bin:/bin when there is none
// (an empty one would put the working folder on the path).
std::string toolSearchPath(const std::optional<std::string>& inherited, const std::filesystem::path& home);

} // namespace core
