#pragma once

#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "mainwindow/SidebarState.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace platform {
class WebView;
struct Navigation;
}

namespace mainwindow {

class SidebarOnlineServices;

// The main window's left column: a transparent web page listing the "New"
// row, the person's apps and projects, a note area and the Account menu. The
// page gets the whole state through its `render` function and reports clicks
// through its "sidebar" handler. Main thread only.
class ZelkAISidebar {
public:
    static constexpr double kInitialTop = 52;
    static constexpr auto kCreditsRefresh = std::chrono::seconds(21600);

    ZelkAISidebar(core::Environment& environment, SidebarOnlineServices& online);
    ~ZelkAISidebar();
    ZelkAISidebar(const ZelkAISidebar&) = delete;
    ZelkAISidebar& operator=(const ZelkAISidebar&) = delete;

    // The page's icons, in the page's order (some repeat).
    static const std::vector<std::string>& iconNames();
    // The page, filled afresh from its template: `dark` starts it in the dark look.
    static std::string sidebarPage(bool dark);

    platform::WebView& webView() const { return *m_webView; }

    // Run for the page's "app", "project", "new" and "feedback".
    std::function<void(const std::string& appId)> onSelectApp;
    std::function<void(const std::string& projectId)> onSelectProject;
    std::function<void()> onNewApp;
    std::function<void()> onFeedback;

    // What the main window and the builder tell the sidebar; each is drawn by
    // the next pushSidebarState.
    bool picking() const { return m_selection.picking; }
    void setPicking(bool picking) { m_selection.picking = picking; }
    const std::optional<std::string>& viewing() const { return m_selection.viewing; }
    void setViewing(std::optional<std::string> appId) { m_selection.viewing = std::move(appId); }
    const std::optional<std::string>& working() const { return m_selection.working; }
    void setWorking(std::optional<std::string> appId) { m_selection.working = std::move(appId); }
    bool pageOpen() const { return m_selection.pageOpen; }
    void setPageOpen(bool open) { m_selection.pageOpen = open; }
    double top() const { return m_top; }
    void setTop(double top) { m_top = top; }

    bool loaded() const { return m_loaded; }
    core::WeakPtr<ZelkAISidebar> weakPtr() const { return m_weakFactory.makeWeakPtr(); }
    // The entries of the last state sent, one per row that spaces can hold.
    const std::vector<SidebarEntry>& entries() const { return m_entries; }

    // Pads the page below the window's bar: max(10, top) whole pixels.
    void applyTopInset();
    // Sends the whole state to the page; nothing before it has loaded.
    void pushSidebarState();
    // After an app's issues changed (a journal line; `changed` is the
    // notification's object): its issue count taken anew, the rest as last
    // gathered, sent only when the state differs.
    void pushSidebarStateIfChanged(const void* changed = nullptr);
    // One message of the page's "sidebar" handler.
    void handleAction(const nlohmann::json& body);

    // Ends the page's web process; nothing is sent until the page is filled again.
    void endPage();
    // Loads the page afresh; its whole state follows once it has loaded.
    void reloadPage();

private:
    bool decideNavigation(const platform::Navigation& navigation);

    core::Environment& m_environment;
    SidebarOnlineServices& m_online;
    SidebarSelection m_selection;
    double m_top = kInitialTop;
    std::unique_ptr<platform::WebView> m_webView;
    void pushState(bool onlyIfChanged);
    void show(const SidebarInputs& inputs, bool onlyIfChanged);

    bool m_loaded = false;
    // What the loaded page was last sent.
    std::string m_shownState;
    std::optional<SidebarInputs> m_inputs; // of the last full push
    std::vector<SidebarEntry> m_entries;
    core::Timer m_creditsTimer;
    std::vector<std::uint64_t> m_observers;
    core::WeakPtrFactory<ZelkAISidebar> m_weakFactory { this };
};

} // namespace mainwindow
