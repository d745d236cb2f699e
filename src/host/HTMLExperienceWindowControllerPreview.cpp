#include "host/HTMLExperienceWindowController.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/ParseJson.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperiencePanel.h"
#include "host/PreviewPlacement.h"
#include "host/WindowPlacement.h"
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

platform::Rect HTMLExperienceWindowController::windowVisibleFrame() const
{
    auto frame = window().frame();
    auto screens = core::env().platform().screens();
    const auto* screen = screenContaining({ frame.x + frame.width / 2, frame.y + frame.height / 2 }, screens);
    return screen ? screen->visibleFrame : frame;
}

void HTMLExperienceWindowController::showPreview(std::int64_t itemId, const platform::Rect& cell)
{
    if (!window().isVisible())
        return;
    std::error_code error;
    if (!std::filesystem::exists(m_folder / "preview.html", error))
        return;
    auto detail = m_app->previewPayload(itemId);
    if (!detail)
        return;
    m_preview.setRequest({ itemId, cell.x, cell.y, cell.width, cell.height });
    if (previewReady()) {
        deliverPreview(*detail, itemId);
        return;
    }
    addPreviewWaiter([weak = weakPtr(), detail = std::move(*detail), itemId] {
        if (auto* self = weak.get())
            self->deliverPreview(detail, itemId);
    });
}

void HTMLExperienceWindowController::deliverPreview(const nlohmann::json& detail, std::int64_t itemId)
{
    sendPageEvent("show", detail, m_previewWebView.get());
    core::env().loop().postDelayed(kMeasureDelay, [weak = weakPtr(), itemId] {
        if (auto* self = weak.get())
            self->measurePreview(itemId);
    });
}

void HTMLExperienceWindowController::measurePreview(std::int64_t itemId)
{
    const auto& request = m_preview.request();
    if (m_preview.isPlaced() || !request || request->id != itemId)
        return;
    m_previewWebView->view().callAsyncFunction(kMeasureScript, "{}", [weak = weakPtr(), itemId](core::Result<std::string> result) {
        if (auto* self = weak.get())
            self->previewMeasured(result, itemId);
    });
}

void HTMLExperienceWindowController::previewMeasured(const core::Result<std::string>& result, std::int64_t itemId)
{
    const auto& request = m_preview.request();
    if (m_preview.isPlaced() || !request || request->id != itemId || !result.has_value())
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

void HTMLExperienceWindowController::placePreview(double width, double height, double cardHeight)
{
    const auto& request = m_preview.request();
    if (!request || !window().isVisible())
        return;
    platform::Rect cell { request->x, request->y, request->width, request->height };
    auto frame = previewPanelFrame(m_preview.side(), window().frame(), cell, windowVisibleFrame(), { width, height, cardHeight });
    m_previewPanel->window().setFrame(frame);
    m_preview.markPlaced();
    if (!m_previewPanel->isVisible())
        m_previewPanel->orderFront();
}

void HTMLExperienceWindowController::runPreviewAction(const std::string& name, const nlohmann::json& arguments)
{
    if (name == "blur") {
        auto& panel = m_previewPanel->window();
        bool pointerInside = m_previewPanel->isVisible()
            && rectContains(panel.frame(), core::env().platform().application().pointerLocation());
        if (panel.isKey() || pointerInside)
            window().makeKey();
        return;
    }
    auto item = m_preview.itemId();
    if (!item && m_preview.request())
        item = m_preview.request()->id;
    if (!item)
        return;
    m_app->performItemAction(name, *item, arguments);
}

} // namespace host
