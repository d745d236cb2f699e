#pragma once

#include "platform/AlertSheets.h"

#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace connections {

// Alerts that ask the person on an app's behalf. The program comes to the
// front first; the alert is a sheet on the app's window when the app has the
// window style and that window is visible, else modal for the whole program.
// Both answer through the completion.
class AppAlerts {
public:
    static bool runsAsSheet(const host::HTMLExperienceWindowController& app);
    static void present(host::HTMLExperienceWindowController& app, platform::AlertRequest request,
        platform::AlertSheets::AnswerCompletion completion);

    // The app's name in sentences and alerts: the person's, the manifest's, else its title.
    static std::string appName(const host::HTMLExperienceWindowController& app);
    // Whether the app may use a connection the person made before: "Allow",
    // "Don't Allow", "Use Another Account…"; closing it does not allow.
    static platform::AlertRequest connectionAlert(const host::HTMLExperienceWindowController& app, const std::string& connectionId);
};

} // namespace connections
