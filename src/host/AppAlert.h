#pragma once

#include "platform/AlertSheets.h"

namespace host {

class HTMLExperienceWindowController;

// Alerts that ask the person on an app's behalf. The program comes to the
// front first; the alert is a sheet on the app's window when the app has the
// window style and that window is visible, else modal for the whole program.
// Both answer through the completion.
class AppAlert {
public:
    static bool runsAsSheet(const HTMLExperienceWindowController& app);
    static void present(HTMLExperienceWindowController& app, platform::AlertRequest request,
        platform::AlertSheets::AnswerCompletion completion);
};

} // namespace host
