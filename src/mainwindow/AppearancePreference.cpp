#include "mainwindow/AppearancePreference.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"

#include <nlohmann/json.hpp>

namespace mainwindow {

bool prefersDarkAppearance()
{
    return core::env().defaults().string(kAppearanceKey) == std::optional<std::string>("dark");
}

void setPrefersDarkAppearance(bool dark)
{
    auto& environment = core::env();
    environment.defaults().set(kAppearanceKey, dark ? "dark" : "light");
    environment.notifications().post(core::Identity::shared().notificationName(core::kAppearanceDidChange));
}

} // namespace mainwindow
