#include "host/SupportFolder.h"

#include "registry/AppFolderScan.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/Projects.h"

namespace host {

std::filesystem::path supportFolderURL()
{
    auto appId = registry::currentAppId();
    if (auto project = registry::projectOfApp(appId))
        return registry::projectFolderURL(*project) / registry::kSupportFolderName;
    const auto* kind = registry::appKind(appId);
    if (!kind)
        kind = &registry::ZelkAIApps::kinds().front();
    return registry::appFolderURL(appId, *kind) / registry::kSupportFolderName;
}

} // namespace host
