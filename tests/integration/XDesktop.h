#pragma once

#include <X11/Xlib.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace test {

// The desktop as the window manager sees it: its managed windows, their
// places and their pixels.
struct XDesktop {
    XDesktop();
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    std::vector<unsigned long> cardinals(::Window window, const char* property);
    std::string title(::Window window);
    // The managed, viewable window with that title.
    std::optional<::Window> shown(const std::string& wanted);
    // The window's drawn frame on the root window, without the room its shadow takes.
    std::array<int, 4> frame(::Window window);
    std::array<int, 4> workArea();
    // The distinct colours of the window's frame as read back from the server.
    size_t colours(::Window window);
    // What the close button of its title bar asks of it.
    void close(::Window window);

    Display* display = nullptr;
};

} // namespace test
