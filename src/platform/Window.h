#pragma once

#include "core/WeakPtr.h"

#include <cstdint>
#include <functional>
#include <optional>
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

// Where a window stacks among the others.
enum class WindowLevel {
    Desktop, // below ordinary windows, on the desktop
    Normal,
    Floating, // above ordinary windows
};

// When a window takes the keyboard.
enum class WindowFocus {
    OnShow, // when it is shown and when clicked
    OnClick, // only when clicked
    Never,
};

// A top-level window holding one web view. A new window is titled, normal,
// on the current workspace, in the taskbar, and takes the keyboard when shown.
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
    // Gives a shown window the keyboard, whatever its focus policy, unless it never takes it.
    virtual void makeKey() = 0;
    // Has the keyboard.
    virtual bool isKey() const = 0;
    // Minimised to the taskbar (a window ordered out is not).
    virtual bool isMiniaturized() const = 0;

    // A title bar with close, minimise and resize; without it, a bare panel.
    virtual void setTitled(bool titled) = 0;
    virtual void setMinimumSize(double width, double height) = 0;
    virtual void setLevel(WindowLevel level) = 0;
    virtual void setOnAllWorkspaces(bool onAll) = 0;
    // Never in the taskbar, the pager or the window switcher. Other windows are
    // in the taskbar only while the program is a regular application.
    virtual void setSkipsTaskbar(bool skips) = 0;
    virtual void setFocusPolicy(WindowFocus focus) = 0;
    // Clicks go through the window to whatever lies below it.
    virtual void setIgnoresMouseEvents(bool ignores) = 0;
    // Rounds the window's corners; 0 keeps them square.
    virtual void setCornerRadius(double radius) = 0;
    // Lets what the page leaves unpainted show what lies beneath, where the
    // desktop composites windows; elsewhere the window keeps its background.
    virtual void setClearBackground(bool clear) = 0;

    // The desktop's number for the window; 0 until it was first shown.
    virtual std::uint64_t windowNumber() const = 0;

    // A layer over the content while the program works on what it shows: a
    // dim over `dim` with rounded corners that lets clicks through, and a dark
    // pill with a spinner and `text` that takes them (onWorkOverlayClick).
    // Rectangles are in the content's coordinates, origin top-left.
    struct WorkOverlay {
        Rect dim;
        double radius = 0;
        Rect pill;
        std::string text;
        bool operator==(const WorkOverlay&) const = default;
    };
    virtual void showWorkOverlay(const WorkOverlay& overlay) = 0;
    virtual void hideWorkOverlay() = 0;
    // The layer as laid out now; none while hidden.
    virtual std::optional<WorkOverlay> workOverlay() const = 0;
    // The width the pill's text needs.
    virtual double workTextWidth(const std::string& text) const = 0;
    std::function<void()> onWorkOverlayClick;

    // A small button in the top-right corner of the content that opens the
    // program's chat about what the window shows: a stroke icon (`iconSVG`,
    // drawn in the window's text colour) that shows `tip` while the pointer
    // rests on it. A finished click runs onEditButton; a press released
    // elsewhere does not.
    virtual void setEditButton(const std::string& iconSVG, const std::string& tip) = 0;
    // The button's tip; none while the window has no button.
    virtual std::optional<std::string> editButtonTip() const = 0;
    std::function<void()> onEditButton;

    // The person closed the window from its title bar; it is already hidden.
    std::function<void()> onClose;
    // The window's place changed.
    std::function<void()> onMove;

    core::WeakPtr<Window> weakPtr() const { return m_weakFactory.makeWeakPtr(); }

private:
    core::WeakPtrFactory<Window> m_weakFactory { this };
};

} // namespace platform
