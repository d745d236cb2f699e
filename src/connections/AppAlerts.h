#pragma once

#include "platform/AlertSheets.h"

#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace connections {

// The texts of alerts that ask the person on an app's behalf; they are shown
// through host::AppAlert::present.
class AppAlerts {
public:
    // The app's name in sentences and alerts: the person's, the manifest's, else its title.
    static std::string appName(const host::HTMLExperienceWindowController& app);
    // Whether the app may use a connection the person made before: "Allow",
    // "Don't Allow", "Use Another Account…"; closing it does not allow.
    static platform::AlertRequest connectionAlert(const host::HTMLExperienceWindowController& app, const std::string& connectionId);
};

} // namespace connections
