#include "host/AppPreview.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/ParseJson.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperiencePanel.h"
#include "host/PageLoader.h"
#include "host/PreviewPlacement.h"
#include "host/ZelkWebView.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace host {

namespace {

// How long the preview page has to lay itself out before it is measured.
constexpr auto kMeasureDelay = 200ms;

constexpr const char* kMeasureScript
    = "const f = document.getElementById('frame'); const r = (f || document.body).getBoundingClientRect(); "
      "return [Math.ceil(r.width) || 260, Math.ceil(Math.max(r.height, document.body.scrollHeight))];";

} // namespace

AppPreview::AppPreview(Host& host, std::filesystem::path folder, HTMLExperiencePanel& panel, ZelkWebView& view,
    ExperienceApp& app, PageLoader& pages)
    : m_host(host)
    , m_folder(std::move(folder))
    , m_panel(panel)
    , m_view(view)
    , m_app(app)
    , m_pages(pages)
{
}

void AppPreview::showPreview(std::int64_t itemId, const platform::Rect& cell)
{
    if (!m_host.window().isVisible())
        return;
    std::error_code error;
    if (!std::filesystem::exists(m_folder / "preview.html", error))
        return;
    // The latest ask wins: a payload that comes after a newer one was asked for is dropped.
    auto asked = ++m_payloadsAsked;
    m_app.previewPayload(itemId, [weak = m_weakFactory.makeWeakPtr(), itemId, cell, asked](std::optional<nlohmann::json> detail) {
        auto* self = weak.get();
        if (!self || !detail || asked != self->m_payloadsAsked || !self->m_host.window().isVisible())
            return;
        self->payloadArrived(std::move(*detail), itemId, cell);
    });
}

void AppPreview::payloadArrived(nlohmann::json detail, std::int64_t itemId, const platform::Rect& cell)
{
    m_state.setRequest({ itemId, cell.x, cell.y, cell.width, cell.height });
    if (m_pages.previewReady()) {
        deliverPreview(detail, itemId);
        return;
    }
    m_pages.addPreviewWaiter([weak = m_weakFactory.makeWeakPtr(), detail = std::move(detail), itemId] {
        if (auto* self = weak.get())
            self->deliverPreview(detail, itemId);
    });
}

void AppPreview::deliverPreview(const nlohmann::json& detail, std::int64_t itemId)
{
    m_host.sendPreviewEvent("show", &detail);
    core::env().loop().postDelayed(kMeasureDelay, [weak = m_weakFactory.makeWeakPtr(), itemId] {
        if (auto* self = weak.get())
            self->measurePreview(itemId);
    });
}

void AppPreview::measurePreview(std::int64_t itemId)
{
    const auto& request = m_state.request();
    if (m_state.isPlaced() || !request || request->id != itemId)
        return;
    m_view.view().callAsyncFunction(kMeasureScript, "{}",
        [weak = m_weakFactory.makeWeakPtr(), itemId](core::Result<std::string> result) {
            if (auto* self = weak.get())
                self->previewMeasured(result, itemId);
        });
}

void AppPreview::previewMeasured(const core::Result<std::string>& result, std::int64_t itemId)
{
    const auto& request = m_state.request();
    if (m_state.isPlaced() || !request || request->id != itemId || !result.has_value())
        return;
    auto size = core::parseJson(result.value());
    if (!size.has_value())
        return;
    const auto& list = size.value();
    if (!list.is_array() || list.size() != 2 || !list[0].is_number() || !list[1].is_number())
        return;
    double height = list[1].get<double>();
    placePreview(list[0].get<double>(), height, height);
}

void AppPreview::placePreview(double width, double height, double cardHeight)
{
    const auto& request = m_state.request();
    auto& window = m_host.window();
    if (!request || !window.isVisible())
        return;
    platform::Rect cell { request->x, request->y, request->width, request->height };
    auto frame = previewPanelFrame(m_state.side(), window.frame(), cell, m_host.windowVisibleFrame(),
        { width, height, cardHeight });
    m_panel.window().setFrame(frame);
    m_state.markPlaced();
    if (!m_panel.isVisible())
        m_panel.orderFront();
}

void AppPreview::runPreviewAction(const std::string& name, const nlohmann::json& arguments)
{
    if (name == "blur") {
        auto& panel = m_panel.window();
        bool pointerInside = m_panel.isVisible()
            && rectContains(panel.frame(), core::env().platform().application().pointerLocation());
        if (panel.isKey() || pointerInside)
            m_host.window().makeKey();
        return;
    }
    auto item = m_state.itemId();
    if (!item && m_state.request())
        item = m_state.request()->id;
    if (!item)
        return;
    m_app.performAction(name, *item, arguments);
}

void AppPreview::hidePreview()
{
    ++m_payloadsAsked;
    m_state.clear();
    if (!m_panel.isVisible())
        return;
    bool hadKeyboard = m_panel.window().isKey() || m_panel.pointerInside();
    m_panel.orderOut();
    m_host.sendPreviewEvent("hide", nullptr);
    if (hadKeyboard && m_host.window().isVisible())
        m_host.window().show();
}

} // namespace host
