#include "host/AppShortcutRegistry.h"

#include <nlohmann/json.hpp>

namespace host {

nlohmann::json AppShortcutRegistry::shortcutSettingsList(const HTMLExperienceWindowController&) const
{
    return nlohmann::json::array();
}

} // namespace host
