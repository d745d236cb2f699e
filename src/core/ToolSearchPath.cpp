#include "core/ToolSearchPath.h"

namespace core {

std::string toolSearchPath(const std::optional<std::string>& inherited, const std::filesystem::path& home)
{
    std::string rest = inherited && !inherited->empty() ? *inherited : "/usr/bin:/bin";
    return (home / ".local/bin").string() + ":/usr/local/bin:" + rest;
}

} // namespace core
