#include "system/ProvidesRunner.h"

#include "bridge/BackgroundRunner.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "platform/WebView.h"
#include "registry/AppList.h"
#include "registry/ZelkAIApps.h"

#include <filesystem>

namespace sys {

ProvidesRunner::ProvidesRunner(host::HTMLExperienceWindowController& app)
{
    const auto* kind = registry::appKind(app.appId());
    m_controller = std::make_unique<host::HTMLExperienceWindowController>(app.folder(), app.style(),
        kind ? *kind : registry::ZelkAIApps::Kind {}, app.appId());
}

ProvidesRunner::~ProvidesRunner()
{
    // The page goes before the session ends: a background page still there
    // at the end of a session would be built again as the app's own.
    if (auto* view = m_controller->backgroundWebView()) {
        view->view().stopLoading();
        view->view().loadHTMLString("");
        view->view().removeScriptMessageHandler("zelk");
        m_controller->setBackgroundWebView(nullptr);
    }
    m_controller->endTest();
}

void ProvidesRunner::start(std::function<void(bool started)> started)
{
    m_controller->armTest(std::nullopt);
    std::error_code error;
    if (!std::filesystem::exists(m_controller->folder() / "background.js", error)) {
        started(false);
        return;
    }
    bridge::BackgroundRunner::shared().startTestRunner(*m_controller, std::move(started));
}

} // namespace sys
