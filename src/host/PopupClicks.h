#pragma once

#include "core/WeakPtr.h"
#include "host/OutsideClickWatch.h"
#include "registry/WindowStyle.h"

namespace platform {
class Window;
struct MonitoredEvent;
} // namespace platform

namespace host {

class HTMLExperiencePanel;
class TestDrive;

// A popup closes on a click outside it and its preview: clicks in other
// programs (or, where the desktop reports none, the popup losing the
// keyboard) and clicks in the program's other windows. During a test run
// such a click ends the run instead.
class PopupClicks {
public:
    // What the watch needs of its app window.
    class Host {
    public:
        virtual ~Host() = default;
        virtual platform::Window& window() const = 0;
        virtual void closeApp() = 0;
        virtual void finishTestRun() = 0;
    };

    PopupClicks(Host& host, registry::WindowStyle style, HTMLExperiencePanel& previewPanel, const TestDrive& drive);
    PopupClicks(const PopupClicks&) = delete;
    PopupClicks& operator=(const PopupClicks&) = delete;

    // Watches afresh while a popup is on screen; other styles watch nothing.
    void installClickMonitors();
    void removeClickMonitors();

private:
    void outsideClickGlobal();
    void outsideClickLocal(const platform::MonitoredEvent& event);
    void popupLostKeyboard();

    Host& m_host;
    registry::WindowStyle m_style;
    HTMLExperiencePanel& m_previewPanel;
    const TestDrive& m_drive;
    OutsideClickWatch m_clickWatch;
    core::WeakPtrFactory<PopupClicks> m_weakFactory { this };
};

} // namespace host
