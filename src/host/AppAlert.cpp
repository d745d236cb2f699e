#include "host/AppAlert.h"

#include "core/Environment.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/Window.h"

namespace host {

bool AppAlert::runsAsSheet(const HTMLExperienceWindowController& app)
{
    return app.style() == registry::WindowStyle::Window && app.window().isVisible();
}

void AppAlert::present(HTMLExperienceWindowController& app, platform::AlertRequest request,
    platform::AlertSheets::AnswerCompletion completion)
{
    auto& platform = core::env().platform();
    platform.application().activateIgnoringOtherApps();
    request.parent = runsAsSheet(app) ? &app.window() : nullptr;
    platform.alertSheets().runAnswerSheet(request, std::move(completion));
}

} // namespace host
