#pragma once

namespace platform {
class WebView;
}

namespace mainwindow {

class PersonalizeWindowController;

// A page of the program's own that takes the chat page's place in the main
// window while it is open.
class OrvanePage {
public:
    virtual ~OrvanePage() = default;

    virtual platform::WebView& webView() = 0;
    // The page has posted "loaded"; nothing is drawn before.
    virtual bool loaded() const = 0;
    // The height of the window's bar that runs over the page.
    virtual double top() const = 0;
    virtual void setTop(double top) = 0;
    // Pads the page below the bar: the CSS variable --top in whole pixels.
    virtual void applyTopInset() = 0;
    // Draws the page from its current state; nothing before it has loaded.
    virtual void render() = 0;
};

// Lays the page over the main window's chat in place of it: the tabs leave
// the title bar, the sidebar marks the page open, and the page is drawn.
// A page shown already is only drawn again.
void placePageOverMainWindow(OrvanePage& page, PersonalizeWindowController& window);

// The one Settings page over the main window.
void showSettingsPage(PersonalizeWindowController& window);
// The one Usage page over the main window.
void showUsagePage(PersonalizeWindowController& window);

} // namespace mainwindow
