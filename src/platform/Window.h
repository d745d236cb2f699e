#pragma once

#include <functional>
#include <string>

namespace platform {

class WebView;

// A rectangle with its origin at the bottom-left of the screen, y up.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// A point in the same screen coordinates.
struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// A top-level window holding one web view.
class Window {
public:
    virtual ~Window() = default;

    virtual void setTitle(const std::string& title) = 0;
    virtual void setContent(WebView& view) = 0;
    virtual void setFrame(const Rect& frame) = 0;
    virtual Rect frame() const = 0;
    virtual void show() = 0; // ordered front, made key
    virtual void hide() = 0; // ordered out, never destroyed
    virtual bool isVisible() const = 0;

    // The person closed the window from its title bar; it is already hidden.
    std::function<void()> onClose;
};

} // namespace platform
