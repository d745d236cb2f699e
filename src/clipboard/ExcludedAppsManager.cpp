#include "clipboard/ExcludedAppsManager.h"

#include "core/Environment.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"

#include <nlohmann/json.hpp>

namespace clipboard {

ExcludedAppsManager::ExcludedAppsManager(core::Environment& environment)
    : m_environment(environment)
{
}

ExcludedAppsManager& ExcludedAppsManager::shared()
{
    return core::env().shared<ExcludedAppsManager>();
}

std::vector<std::string> ExcludedAppsManager::excludedApps() const
{
    auto stored = m_environment.defaults().value(key);
    if (!stored.is_array())
        return {};
    std::vector<std::string> list;
    for (const auto& entry : stored) {
        if (!entry.is_string())
            return {};
        list.push_back(entry.get<std::string>());
    }
    return list;
}

void ExcludedAppsManager::saveExcludedApps(const std::vector<std::string>& list)
{
    auto& defaults = m_environment.defaults();
    defaults.set(key, nlohmann::json(list));
    defaults.flush();
    m_environment.notifications().post(kExcludedAppsDidChange);
}

} // namespace clipboard
