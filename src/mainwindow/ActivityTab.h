#pragma once

#include "core/WeakPtr.h"
#include "mainwindow/ChatPageSink.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace core {
class EventLoop;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace mainwindow {

// The Activity tab: the acting app's journal lines, or the whole project's,
// sent to the page; the review of an app's issues; one refresh a turn of the
// loop however many lines arrive. Main thread only.
class ActivityTab {
public:
    // What the Activity tab needs of the main window.
    class Window : public ChatPageSink {
    public:
        virtual bool builderBusy() const = 0;
        // Brings the window forward.
        virtual void showWindow() = 0;
        // Selects the title bar's tab of that page name.
        virtual void selectTab(const std::string& name) = 0;
        virtual void pushSidebarState() = 0;
    };

    ActivityTab(Window& window, core::EventLoop& loop);
    ActivityTab(const ActivityTab&) = delete;
    ActivityTab& operator=(const ActivityTab&) = delete;

    // Sends the Activity tab's lines: the whole project's, newest first, in
    // the project view, else the acting app's; the issues filter follows once
    // after a review.
    void pushActivity();
    // Brings the window forward on the app's Activity tab with its issues
    // shown; nothing more while the builder works.
    void showAppActivity(const std::string& appId);
    void selectActivityTab();
    bool showWarnings() const { return m_showWarnings; }
    // An app's journal got a line (the notification's object): the tab
    // refreshes when it shows that app's lines.
    void activityChangedForApp(const void* app);
    // Asks the page for one Activity refresh on the next turn of the loop,
    // however many changes come before it.
    void refreshActivityTab();

private:
    Window& m_window;
    core::EventLoop& m_loop;
    bool m_showWarnings = false;
    bool m_refreshPending = false;
    core::WeakPtrFactory<ActivityTab> m_weakFactory { this };
};

} // namespace mainwindow
