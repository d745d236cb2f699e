#pragma once

// Last in a file: Xlib's macros would change the names of headers after it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <string>
#include <utility>

namespace test {

// Windows of another X client: plain windows the window manager frames, of
// the class "zelkai-helper".
class HelperWindows {
public:
    // The windows' fill, 0xRRGGBB.
    static constexpr unsigned long kColour = 0x3366cc;

    // On `display`; else on the one DISPLAY names.
    explicit HelperWindows(const char* display = nullptr) : m_display(XOpenDisplay(display)) { }
    ~HelperWindows()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    HelperWindows(const HelperWindows&) = delete;
    HelperWindows& operator=(const HelperWindows&) = delete;

    std::uint64_t open(const std::string& title, int x, int y, int width, int height)
    {
        ::Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), x, y, width, height, 0, 0, kColour);
        XStoreName(m_display, window, title.c_str());
        XClassHint hint { const_cast<char*>("helper"), const_cast<char*>("zelkai-helper") };
        XSetClassHint(m_display, window, &hint);
        fixSize(window, x, y, width, height);
        XMapWindow(m_display, window);
        XSync(m_display, False);
        return window;
    }
    // Keeps the window manager from choosing another size or place.
    void fixSize(::Window window, int x, int y, int width, int height)
    {
        XSizeHints hints {};
        hints.flags = PPosition | USPosition | PMinSize | PMaxSize;
        hints.x = x;
        hints.y = y;
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
        XSetWMNormalHints(m_display, window, &hints);
    }
    void resize(std::uint64_t window, int x, int y, int width, int height)
    {
        fixSize(window, x, y, width, height);
        XResizeWindow(m_display, window, width, height);
        XSync(m_display, False);
    }

    // Where the window's top left is on the screen.
    std::pair<int, int> origin(std::uint64_t window)
    {
        int x = 0, y = 0;
        ::Window child = None;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
        return { x, y };
    }
    void move(std::uint64_t window, int x, int y)
    {
        XMoveWindow(m_display, window, x, y);
        XSync(m_display, False);
    }
    void close(std::uint64_t window)
    {
        XDestroyWindow(m_display, window);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

} // namespace test
