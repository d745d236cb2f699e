#pragma once

#include "platform/MainWindow.h"
#include "platform/gtk/GObjectPtr.h"

#include <memory>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace platform {
class WindowEvents;
}

namespace platform::gtk {

class GtkWindowBackend;

// A GtkWindow whose GtkHeaderBar holds the sidebar button and the tabs, over
// a GtkPaned with the sidebar pane and a GtkOverlay as page area. A second
// GtkOverlay around the paned carries the modal layer.
class GtkMainWindow final : public MainWindow {
public:
    explicit GtkMainWindow(WindowEvents* events);
    ~GtkMainWindow() override;

    Window& window() override;
    void setPage(WebView& view) override;
    void setTabs(const std::vector<std::string>& titles) override;
    void setTabsShown(bool shown) override;
    bool tabsShown() const override;
    void selectTab(int index) override;
    int selectedTab() const override { return m_selected; }
    void setSidebarWidths(double minimum, double maximum) override;
    bool isSidebarCollapsed() const override;
    void toggleSidebar() override;
    void setSidebarButton(const std::string& iconSVG, int size, const std::string& tip) override;
    void setSidebarPage(WebView& view) override;
    void setDark(bool dark) override;
    Insets decorationInsets() const override;
    bool isFullScreen() const override { return m_fullScreen; }
    void setOverlay(WebView* view) override;
    // First-run chrome.
    void setToolbarShown(bool shown) override;
    bool toolbarShown() const override { return m_toolbarShown; }
    void setSidebarCollapsed(bool collapsed, bool animated) override;
    void holdKeys(bool held) override;

private:
    void tabToggled(GtkWidget* button);
    void clampSidebar();

    std::unique_ptr<GtkWindowBackend> m_window;
    GtkWidget* m_header = nullptr;
    GtkWidget* m_tabsBox = nullptr;
    GtkWidget* m_sidebarButton = nullptr;
    GtkWidget* m_sidebarIcon = nullptr;
    GtkWidget* m_paned = nullptr;
    GtkWidget* m_sidebar = nullptr;
    GtkWidget* m_overlay = nullptr;
    // Held, so that it can still be asked for its parent once its web view is gone.
    GObjectPtr<GtkWidget> m_page;
    GObjectPtr<GtkWidget> m_sidebarPage;
    // The modal layer over the paned, its page, and what had the keyboard before it.
    GtkWidget* m_layer = nullptr;
    GObjectPtr<GtkWidget> m_layerPage;
    GtkWidget* m_focusBeforeLayer = nullptr;
    std::vector<GtkWidget*> m_tabButtons;
    int m_selected = 0;
    bool m_selecting = false;
    int m_sidebarMinimum = 200, m_sidebarMaximum = 280;
    bool m_fullScreen = false;
    int m_lastWidth = 0, m_lastHeight = 0;
    // First-run chrome: the tabs show only when both the toolbar and the tabs do.
    bool m_toolbarShown = true;
    bool m_tabsWanted = true;
    guint m_revealTick = 0;
    gint64 m_revealStart = 0;
    // Key presses and releases that wait while keys are held: owned copies.
    bool m_holdingKeys = false;
    std::vector<GdkEvent*> m_heldKeys;
};

} // namespace platform::gtk
