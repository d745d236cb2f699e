#include "files/PageFileAccess.h"

#include "files/FileDescription.h"
#include "files/FileHandles.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace files {

bool PageFileAccess::isReachablePath(const host::HTMLExperienceWindowController& app, const std::filesystem::path& file) const
{
    FileHandles handles(app.appId());
    if (handles.isReachablePath(file))
        return true;
    // A file the app was given keeps its id, unless a link now stands in its place.
    auto key = keyPath(file).string();
    auto map = handles.readFileIdMap();
    return std::any_of(map.begin(), map.end(), [&](const auto& entry) {
        return entry.second == key && !FileHandles::leadsElsewhere(entry.second);
    });
}

std::optional<std::string> PageFileAccess::fileIdForURL(const host::HTMLExperienceWindowController& app,
    const std::filesystem::path& file) const
{
    return FileHandles(app.appId()).fileIdForPath(file);
}

nlohmann::json PageFileAccess::fileInfoForEach(const host::HTMLExperienceWindowController& app,
    const std::vector<std::filesystem::path>& files) const
{
    FileHandles handles(app.appId());
    return files::fileInfoForEach(handles, files, app.hasAccess("shell") ? ShowPath::Yes : ShowPath::No);
}

void installPageFileAccess()
{
    host::HostServices::shared().setFileAccess(std::make_unique<PageFileAccess>());
}

} // namespace files
