#include "host/PopupClicks.h"

#include "core/Environment.h"
#include "host/HTMLExperiencePanel.h"
#include "host/PreviewPlacement.h"
#include "host/TestDrive.h"
#include "platform/Application.h"
#include "platform/EventMonitors.h"
#include "platform/Platform.h"
#include "platform/Window.h"

namespace host {

namespace {

platform::Point mouseLocation()
{
    return core::env().platform().application().pointerLocation();
}

} // namespace

PopupClicks::PopupClicks(Host& host, registry::WindowStyle style, HTMLExperiencePanel& previewPanel, const TestDrive& drive)
    : m_host(host)
    , m_style(style)
    , m_previewPanel(previewPanel)
    , m_drive(drive)
{
}

void PopupClicks::installClickMonitors()
{
    removeClickMonitors();
    if (m_style != registry::WindowStyle::Popup)
        return;
    auto weak = m_weakFactory.makeWeakPtr();
    m_clickWatch.start(m_host.window(),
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

void PopupClicks::removeClickMonitors()
{
    m_clickWatch.stop();
}

void PopupClicks::outsideClickGlobal()
{
    auto location = mouseLocation();
    auto& window = m_host.window();
    // The desktop reports presses in the popup itself on this path as well.
    if (window.isVisible() && rectContains(window.frame(), location))
        return;
    // A click elsewhere ends a test run that is not clicking by itself.
    if (m_drive.isTesting()) {
        m_host.finishTestRun();
        return;
    }
    if (m_previewPanel.isVisible() && rectContains(m_previewPanel.window().frame(), location))
        return;
    m_host.closeApp();
}

void PopupClicks::outsideClickLocal(const platform::MonitoredEvent& event)
{
    auto& window = m_host.window();
    if (!window.isVisible())
        return;
    // The work overlay is drawn inside the app window, so its clicks are the window's.
    auto number = event.windowNumber;
    if (number && (number == window.windowNumber() || number == m_previewPanel.window().windowNumber()))
        return;
    if (m_drive.isTesting()) {
        m_host.finishTestRun();
        return;
    }
    auto location = mouseLocation();
    if (rectContains(window.frame(), location))
        return;
    if (m_previewPanel.isVisible() && rectContains(m_previewPanel.window().frame(), location))
        return;
    m_host.closeApp();
}

void PopupClicks::popupLostKeyboard()
{
    auto& window = m_host.window();
    if (!window.isVisible() || window.isKey() || m_previewPanel.window().isKey())
        return;
    outsideClickGlobal();
}

} // namespace host
