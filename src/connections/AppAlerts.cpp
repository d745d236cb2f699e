#include "connections/AppAlerts.h"

#include "core/Environment.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/Window.h"

namespace connections {

bool AppAlerts::runsAsSheet(const host::HTMLExperienceWindowController& app)
{
    return app.style() == registry::WindowStyle::Window && app.window().isVisible();
}

void AppAlerts::present(host::HTMLExperienceWindowController& app, platform::AlertRequest request,
    platform::AlertSheets::AnswerCompletion completion)
{
    auto& platform = core::env().platform();
    platform.application().activateIgnoringOtherApps();
    request.parent = runsAsSheet(app) ? &app.window() : nullptr;
    platform.alertSheets().runAnswerSheet(request, std::move(completion));
}

} // namespace connections
