#include "connections/AppAlerts.h"

#include "connections/Connections.h"
#include "core/Identity.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"

namespace connections {

std::string AppAlerts::appName(const host::HTMLExperienceWindowController& app)
{
    return host::AppNames(app.appId(), app.folder()).appName();
}

platform::AlertRequest AppAlerts::connectionAlert(const host::HTMLExperienceWindowController& app, const std::string& connectionId)
{
    const auto& display = core::Identity::shared().appDisplayName();
    auto service = Connections::connectionServiceName(connectionId);
    auto name = appName(app);
    std::string users;
    auto apps = Connections::appsUsingConnection(connectionId);
    for (auto* user : apps)
        users += (users.empty() ? "" : ", ") + appName(*user);
    platform::AlertRequest alert;
    alert.message = "Let " + name + " use your " + service + " connection?";
    alert.informative = "You connected " + service + " to " + display + " before"
        + (apps.empty() ? std::string(".") : " (" + users + " use" + (apps.size() == 1 ? "s" : "") + " it).") + " " + name
        + " will be able to use it too. You can change it in " + display + "'s Settings.";
    alert.buttons = { "Allow", "Don't Allow", "Use Another Account…" };
    alert.closeResponse = platform::kAlertFirstButton + 1;
    return alert;
}

} // namespace connections
