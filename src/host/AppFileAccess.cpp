#include "host/AppFileAccess.h"

#include <nlohmann/json.hpp>

namespace host {

bool AppFileAccess::isReachablePath(const HTMLExperienceWindowController&, const std::filesystem::path&) const
{
    return false;
}

std::optional<std::string> AppFileAccess::fileIdForURL(const HTMLExperienceWindowController&, const std::filesystem::path&) const
{
    return std::nullopt;
}

nlohmann::json AppFileAccess::fileInfoForEach(const HTMLExperienceWindowController&, const std::vector<std::filesystem::path>&) const
{
    return nlohmann::json::array();
}

} // namespace host
