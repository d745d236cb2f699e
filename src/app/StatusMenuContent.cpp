#include "app/StatusMenuContent.h"

#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "registry/AppFolderScan.h"

namespace app {

StatusMenuContent::ManifestStamp StatusMenuContent::manifestStamp(const std::filesystem::path& folder)
{
    std::error_code error;
    auto file = registry::appManifestURL(folder);
    auto status = std::filesystem::symlink_status(file, error);
    if (error || !std::filesystem::exists(status))
        return {};
    ManifestStamp stamp { .exists = true };
    if (std::filesystem::is_regular_file(status)) {
        stamp.size = std::filesystem::file_size(file, error);
        stamp.modified = std::filesystem::last_write_time(file, error);
    }
    return stamp;
}

std::string StatusMenuContent::appName(const std::string& appId, const std::filesystem::path& folder)
{
    // The settings' name comes first and is at hand; the manifest is read
    // only when there is none.
    if (auto name = host::ExperienceSettings(appId).appSetting(host::ExperienceSettings::kName))
        return *name;
    auto stamp = manifestStamp(folder);
    auto known = m_names.find(appId);
    if (known == m_names.end() || !(known->second.stamp == stamp))
        known = m_names.insert_or_assign(appId, KnownName { stamp, host::AppNames(appId, folder).appName() }).first;
    return known->second.name;
}

bool StatusMenuContent::menuChanged(const StatusMenuInputs& inputs)
{
    auto same = [](const StatusMenuInputs& a, const StatusMenuInputs& b) {
        if (a.displayName != b.displayName || a.loginEnabled != b.loginEnabled || a.issueApps.size() != b.issueApps.size())
            return false;
        for (size_t i = 0; i < a.issueApps.size(); ++i)
            if (a.issueApps[i].appId != b.issueApps[i].appId || a.issueApps[i].title != b.issueApps[i].title)
                return false;
        return true;
    };
    if (m_shownMenu && same(*m_shownMenu, inputs))
        return false;
    StatusMenuInputs shown;
    shown.displayName = inputs.displayName;
    shown.issueApps = inputs.issueApps;
    shown.loginEnabled = inputs.loginEnabled;
    m_shownMenu = std::move(shown);
    return true;
}

bool StatusMenuContent::badgeChanged(bool badge)
{
    if (m_shownBadge == badge)
        return false;
    m_shownBadge = badge;
    return true;
}

} // namespace app
