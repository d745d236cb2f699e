// The builder's work overlay: while the builder changes an app whose window
// is on screen, the page's surface is dimmed and a pill names the step.

#include "host/HTMLExperienceWindowController.h"

#include "host/HostServices.h"
#include "host/PageReports.h"
#include "host/ZelkWebView.h"
#include "platform/WebView.h"

namespace host {

void HTMLExperienceWindowController::updateWorkOverlay()
{
    if (!window().isVisible() || !m_workLabel) {
        hideWorkOverlay();
        return;
    }
    window().onWorkOverlayClick = [] {
        if (auto& show = HostServices::shared().showMainWindow)
            show();
    };
    m_webView->view().callAsyncFunction(surfaceFinderScript(), "{}", [weak = weakPtr()](core::Result<std::string> answer) {
        if (auto* self = weak.get())
            self->workSurfaceFound(answer);
    });
}

void HTMLExperienceWindowController::workSurfaceFound(const core::Result<std::string>& answer)
{
    if (m_isTornDown || !window().isVisible() || !m_workLabel)
        return;
    auto frame = window().frame();
    auto text = workOverlayText(isTesting(), *m_workLabel);
    auto placement = placeWorkOverlay(answer, frame.width, frame.height, m_cornerRadius, window().workTextWidth(text));
    window().showWorkOverlay({ placement.dim, placement.radius, placement.pill, text });
}

void HTMLExperienceWindowController::hideWorkOverlay()
{
    window().hideWorkOverlay();
}

} // namespace host
