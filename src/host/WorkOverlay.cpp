#include "host/WorkOverlay.h"

#include "host/HostServices.h"
#include "host/PageReports.h"
#include "host/ZelkWebView.h"
#include "platform/WebView.h"
#include "platform/Window.h"

namespace host {

WorkOverlay::WorkOverlay(Host& host, ZelkWebView& view)
    : m_host(host)
    , m_view(view)
{
}

void WorkOverlay::update()
{
    auto& window = m_host.window();
    if (!window.isVisible() || !m_label) {
        hide();
        return;
    }
    window.onWorkOverlayClick = [] {
        if (auto& show = HostServices::shared().showMainWindow)
            show();
    };
    m_view.view().callAsyncFunction(surfaceFinderScript(), "{}",
        [weak = m_weakFactory.makeWeakPtr()](core::Result<std::string> answer) {
            if (auto* self = weak.get())
                self->surfaceFound(answer);
        });
}

void WorkOverlay::surfaceFound(const core::Result<std::string>& answer)
{
    auto& window = m_host.window();
    if (m_host.isTornDown() || !window.isVisible() || !m_label)
        return;
    auto frame = window.frame();
    auto text = workOverlayText(m_host.isTesting(), *m_label);
    auto placement = placeWorkOverlay(answer, frame.width, frame.height, m_host.cornerRadius(), window.workTextWidth(text));
    window.showWorkOverlay({ placement.dim, placement.radius, placement.pill, text });
}

void WorkOverlay::hide()
{
    m_host.window().hideWorkOverlay();
}

} // namespace host
