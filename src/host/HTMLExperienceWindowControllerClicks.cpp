#include "host/HTMLExperienceWindowController.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/HTMLExperiencePanel.h"
#include "host/PreviewPlacement.h"
#include "platform/Application.h"
#include "platform/EventMonitors.h"
#include "platform/Platform.h"
#include "platform/WindowEvents.h"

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
    using Mask = platform::EventMonitors::Mask;
    auto& platform = core::env().platform();
    auto& monitors = platform.eventMonitors();
    const auto buttons = Mask::LeftMouseDown | Mask::RightMouseDown;
    auto global = monitors.addGlobalMonitor(buttons, [weak = weakPtr()](const platform::MonitoredEvent&) {
        if (auto* self = weak.get())
            self->outsideClickGlobal();
    });
    if (global) {
        m_clickMonitors.push_back(*global);
    } else {
        // Without clicks of other programs the popup closes when it loses the keyboard.
        m_focusOutObserver = platform.windowEvents().addObserver(
            [weak = weakPtr()](platform::Window& window, platform::WindowEvent event) {
                auto* self = weak.get();
                if (!self || event != platform::WindowEvent::DidResignKey || &window != &self->window())
                    return;
                // Judged once the keyboard has settled: the preview may have taken it.
                core::env().loop().post([weak] {
                    if (auto* self = weak.get())
                        self->popupLostKeyboard();
                });
            });
    }
    auto local = monitors.addLocalMonitor(buttons, [weak = weakPtr()](const platform::MonitoredEvent& event) {
        if (auto* self = weak.get())
            self->outsideClickLocal(event);
        return platform::EventMonitors::Disposition::Pass;
    });
    if (local)
        m_clickMonitors.push_back(*local);
}

void HTMLExperienceWindowController::removeClickMonitors()
{
    auto& platform = core::env().platform();
    for (auto token : m_clickMonitors)
        platform.eventMonitors().removeMonitor(token);
    m_clickMonitors.clear();
    if (m_focusOutObserver)
        platform.windowEvents().removeObserver(m_focusOutObserver);
    m_focusOutObserver = 0;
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
