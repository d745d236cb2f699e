#include "registry/AppFolders.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "registry/AppFolderScan.h"
#include "registry/Projects.h"


namespace registry {

std::filesystem::path childFolder(const std::filesystem::path& parent, const std::string& name)
{
    std::string component = name;
    for (char& c : component)
        if (c == '/' || c == '\0')
            c = '_';
    if (component.empty() || component == "." || component == "..")
        component = "_" + component;
    return parent / component;
}

std::filesystem::path experiencesFolderURL()
{
    return core::env().paths().dataHome / core::Identity::shared().dataFolderName() / "experiences";
}

std::filesystem::path appFolderURL(const std::string& appId, const ZelkAIApps::Kind& kind)
{
    if (auto project = projectOfApp(appId)) {
        auto folders = projectAppFolders(*project);
        if (auto entry = folders.find(appId); entry != folders.end())
            return childFolder(projectFolderURL(*project), entry->second);
    }

    auto& defaults = core::env().defaults();
    bool isFirstApp = appId == kind.id;
    std::string folderName = isFirstApp ? kind.firstFolder : appId;
    if (defaults.isTrialRun())
        return childFolder(experiencesFolderURL(), "trial-" + folderName);
    if (isFirstApp) {
        auto older = defaults.string(kind.testFolderKey);
        if (older && !older->empty())
            return childFolder(experiencesFolderURL(), *older);
    }
    return childFolder(experiencesFolderURL(), folderName);
}

} // namespace registry
