#pragma once

#include "platform/MainWindow.h"
#include "platform/fake/FakeWindow.h"

#include <string>
#include <vector>

namespace platform::fake {

class FakePlatform;

// The main window's parts, held in memory.
class FakeMainWindow final : public MainWindow {
public:
    explicit FakeMainWindow(FakePlatform* platform = nullptr) : frame(platform), m_platform(platform) { }
    ~FakeMainWindow() override;

    Window& window() override { return frame; }
    void setPage(WebView& view) override { page = &view; }
    void setTabs(const std::vector<std::string>& titles) override
    {
        tabs = titles;
        selected = 0;
    }
    void setTabsShown(bool shown) override { m_tabsShown = shown; }
    bool tabsShown() const override { return m_tabsShown; }
    void selectTab(int index) override { selected = index; }
    int selectedTab() const override { return selected; }
    void setSidebarWidths(double minimum, double maximum) override { sidebarWidths = { minimum, maximum }; }
    bool isSidebarCollapsed() const override { return sidebarCollapsed; }
    void toggleSidebar() override { sidebarCollapsed = !sidebarCollapsed; }
    void setSidebarButton(const std::string& iconSVG, int size, const std::string& tip) override
    {
        sidebarButton = { iconSVG, size, tip };
    }
    void setDark(bool value) override { dark = value; }
    Insets decorationInsets() const override { return decorations; }
    // First-run chrome.
    void setToolbarShown(bool shown) override { toolbar = shown; }
    bool toolbarShown() const override { return toolbar; }
    void setSidebarCollapsed(bool collapsed, bool animated) override
    {
        sidebarCollapsed = collapsed;
        sidebarAnimated = animated;
    }
    bool isFullScreen() const override { return fullScreen; }
    void setOverlay(WebView* view) override { overlay = view; }
    void setSidebarPage(WebView& view) override { sidebarPage = &view; }
    void holdKeys(bool held) override { keysHeld = held; }

    // Act like the person and the desktop.
    void chooseTab(int index)
    {
        selected = index;
        if (onTabChosen)
            onTabChosen(index);
    }
    void resizeByPerson(const Rect& newFrame)
    {
        frame.setFrame(newFrame);
        if (onResize)
            onResize();
    }
    void setFullScreenByPerson(bool value)
    {
        fullScreen = value;
        if (onFullScreenChange)
            onFullScreenChange();
    }

    struct Button {
        std::string iconSVG;
        int size = 0;
        std::string tip;
    };

    FakeWindow frame;
    WebView* page = nullptr;
    std::vector<std::string> tabs;
    int selected = 0;
    std::pair<double, double> sidebarWidths { 0, 0 };
    bool sidebarCollapsed = false;
    Button sidebarButton;
    bool dark = false;
    Insets decorations;
    bool fullScreen = false;
    // The layer over the content; the title bar takes no clicks while it is set.
    WebView* overlay = nullptr;
    WebView* sidebarPage = nullptr;
    // First-run chrome: whether the title bar's controls show, and whether
    // the last fold or reveal of the sidebar was animated.
    bool toolbar = true;
    bool sidebarAnimated = false;
    bool keysHeld = false;

private:
    FakePlatform* m_platform = nullptr;
    bool m_tabsShown = true;
};

} // namespace platform::fake
