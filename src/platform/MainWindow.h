#pragma once

#include "core/WeakPtr.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

class WebView;
class Window;

// Room around a rectangle on each of its sides.
struct Insets {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Insets&) const = default;
};

// The program's one main window: a title bar holding a sidebar button and a
// row of tabs, a sidebar pane that can be folded away, and a page area. The
// title bar lies outside the page area, so pages need no room for it and the
// bar itself moves the window. Closing the window hides it.
class MainWindow {
public:
    virtual ~MainWindow() = default;

    // The top-level window: title, frame, showing and hiding, key state.
    virtual Window& window() = 0;

    // The page the page area shows; it fills the area.
    virtual void setPage(WebView& view) = 0;

    // The tabs, as linked toggle buttons in the title bar; the first is selected.
    virtual void setTabs(const std::vector<std::string>& titles) = 0;
    // Takes the tabs out of the title bar or puts them back.
    virtual void setTabsShown(bool shown) = 0;
    virtual bool tabsShown() const = 0;
    // Selects a tab without telling `onTabChosen`.
    virtual void selectTab(int index) = 0;
    virtual int selectedTab() const = 0;

    // The sidebar pane's width bounds, in points.
    virtual void setSidebarWidths(double minimum, double maximum) = 0;
    virtual bool isSidebarCollapsed() const = 0;
    virtual void toggleSidebar() = 0;
    // The title bar's button that folds the sidebar: an SVG icon drawn in the
    // bar's text colour at `size` points, and the tip shown on hover.
    virtual void setSidebarButton(const std::string& iconSVG, int size, const std::string& tip) = 0;
    // The page the sidebar pane shows; it fills the pane, over the pane's own ground.
    virtual void setSidebarPage(WebView& view) = 0;

    // First-run chrome: the title bar's sidebar button and tabs taken away or
    // put back (the window buttons stay); the sidebar folded away at once, or
    // brought back with a short reveal.
    virtual void setToolbarShown(bool shown) = 0;
    virtual bool toolbarShown() const = 0;
    virtual void setSidebarCollapsed(bool collapsed, bool animated) = 0;

    // What the title bar and the window's borders take around its frame on
    // each side, as this desktop draws the window.
    virtual Insets decorationInsets() const = 0;

    // Draws the window's own parts light or dark.
    virtual void setDark(bool dark) = 0;
    virtual bool isFullScreen() const = 0;

    // A second page laid over the whole content below the title bar, as a
    // modal layer: it moves and resizes with the window and takes the
    // keyboard, and the title bar's controls take no clicks while it lies
    // there. Null takes it away and gives the keyboard back to what had it.
    virtual void setOverlay(WebView* view) = 0;

    // Keys pressed in the window while they are held wait, in order, and go
    // their usual way once let go: for a page that cannot take them yet.
    virtual void holdKeys(bool held) = 0;

    core::WeakPtr<MainWindow> weakPtr() const { return m_weakFactory.makeWeakPtr(); }

    // The person chose a tab.
    std::function<void(int index)> onTabChosen;
    // The window's size changed, or it entered or left full screen.
    std::function<void()> onResize;
    std::function<void()> onFullScreenChange;

private:
    core::WeakPtrFactory<MainWindow> m_weakFactory { this };
};

} // namespace platform
