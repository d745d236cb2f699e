#include "host/OutsideClickWatch.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "platform/EventMonitors.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "platform/WindowEvents.h"

namespace host {

OutsideClickWatch::~OutsideClickWatch()
{
    stop();
}

void OutsideClickWatch::start(platform::Window& popup, Handlers given)
{
    stop();
    using Mask = platform::EventMonitors::Mask;
    auto& platform = core::env().platform();
    m_platform = &platform;
    auto& monitors = platform.eventMonitors();
    const auto buttons = Mask::LeftMouseDown | Mask::RightMouseDown;
    auto handlers = std::make_shared<Handlers>(std::move(given));
    auto global = monitors.addGlobalMonitor(buttons, [handlers](const platform::MonitoredEvent&) {
        if (handlers->elsewhere)
            handlers->elsewhere();
    });
    if (global) {
        m_monitors.push_back(*global);
    } else {
        m_focusOutObserver = platform.windowEvents().addObserver(
            [handlers, weak = m_weakFactory.makeWeakPtr(), watched = popup.weakPtr()](platform::Window& window, platform::WindowEvent event) {
                if (event != platform::WindowEvent::DidResignKey || &window != watched.get())
                    return;
                // Judged once the keyboard has settled: another window of the popup may have taken it.
                core::env().loop().post([handlers, weak] {
                    if (weak.get() && weak.get()->isWatching() && handlers->lostKeyboard)
                        handlers->lostKeyboard();
                });
            });
    }
    auto local = monitors.addLocalMonitor(buttons, [handlers](const platform::MonitoredEvent& event) {
        if (handlers->inProgram)
            handlers->inProgram(event);
        return platform::EventMonitors::Disposition::Pass;
    });
    if (local)
        m_monitors.push_back(*local);
}

// The platform it started on: it may outlive the current environment.
void OutsideClickWatch::stop()
{
    if (!m_platform)
        return;
    for (auto token : m_monitors)
        m_platform->eventMonitors().removeMonitor(token);
    m_monitors.clear();
    if (m_focusOutObserver)
        m_platform->windowEvents().removeObserver(m_focusOutObserver);
    m_focusOutObserver = 0;
}

} // namespace host
