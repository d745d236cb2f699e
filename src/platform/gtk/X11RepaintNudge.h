#pragma once

typedef struct _XDisplay Display;

namespace platform::gtk {

// Makes the compositor paint the screen again without changing what it
// shows: a fully transparent pixel of the program's own, cleared again at
// each nudge, damages the screen under it. A wlroots compositor sends a
// screen it shares only when it paints, and remembers what each capturing
// program has seen: a later share of a still screen would get no first frame.
class X11RepaintNudge {
public:
    // At (x, y) of the root window, clicks passing through it. Nothing is
    // shown when the X server has no visual with alpha.
    X11RepaintNudge(Display* display, int x, int y);
    ~X11RepaintNudge();
    X11RepaintNudge(const X11RepaintNudge&) = delete;
    X11RepaintNudge& operator=(const X11RepaintNudge&) = delete;

    bool shown() const { return m_window != 0; }
    void nudge();

private:
    Display* m_display;
    unsigned long m_window = 0;
    unsigned long m_colormap = 0;
};

} // namespace platform::gtk
