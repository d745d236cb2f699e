#include "host/HTMLExperienceWindowController.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/HTMLExperiencePanel.h"
#include "host/PreviewPlacement.h"
#include "platform/Application.h"
#include "platform/EventMonitors.h"
#include "platform/Platform.h"

namespace host {

namespace {

platform::Point mouseLocation()
{
    return core::env().platform().application().pointerLocation();
}

} // namespace

void HTMLExperienceWindowController::installClickMonitors()
{
    removeClickMonitors();
    if (m_style != Style::Popup)
        return;
    auto weak = weakPtr();
    m_clickWatch.start(window(),
        {
            .elsewhere = [weak] {
                if (auto* self = weak.get())
                    self->outsideClickGlobal();
            },
            .lostKeyboard = [weak] {
                if (auto* self = weak.get())
                    self->popupLostKeyboard();
            },
            .inProgram = [weak](const platform::MonitoredEvent& event) {
                if (auto* self = weak.get())
                    self->outsideClickLocal(event);
            },
        });
}

void HTMLExperienceWindowController::removeClickMonitors()
{
    m_clickWatch.stop();
}

void HTMLExperienceWindowController::outsideClickGlobal()
{
    auto location = mouseLocation();
    // The desktop reports presses in the popup itself on this path as well.
    if (window().isVisible() && rectContains(window().frame(), location))
        return;
    // A click elsewhere ends a test run that is not clicking by itself.
    if (isTesting()) {
        finishTestRun();
        return;
    }
    if (m_previewPanel->isVisible() && rectContains(m_previewPanel->window().frame(), location))
        return;
    closeApp();
}

void HTMLExperienceWindowController::outsideClickLocal(const platform::MonitoredEvent& event)
{
    if (!window().isVisible())
        return;
    // The work overlay is drawn inside the app window, so its clicks are the window's.
    auto number = event.windowNumber;
    if (number && (number == window().windowNumber() || number == m_previewPanel->window().windowNumber()))
        return;
    if (isTesting()) {
        finishTestRun();
        return;
    }
    auto location = mouseLocation();
    if (rectContains(window().frame(), location))
        return;
    if (m_previewPanel->isVisible() && rectContains(m_previewPanel->window().frame(), location))
        return;
    closeApp();
}

void HTMLExperienceWindowController::popupLostKeyboard()
{
    if (!window().isVisible() || window().isKey() || m_previewPanel->window().isKey())
        return;
    outsideClickGlobal();
}

} // namespace host
