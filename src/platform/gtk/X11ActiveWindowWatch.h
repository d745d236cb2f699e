#pragma once

#include "platform/ActiveWindowWatch.h"

#include <gdk/gdk.h>

#include <map>

namespace platform::gtk {

// Changes of the window manager's _NET_ACTIVE_WINDOW on the root window. A
// burst of changes (a window losing the keyboard, another one taking it) is
// told once, on the next idle turn of the main loop. Without X11 nothing is told.
class X11ActiveWindowWatch final : public ActiveWindowWatch {
public:
    X11ActiveWindowWatch() = default;
    ~X11ActiveWindowWatch() override;

    Token addObserver(std::function<void()> observer) override;
    void removeObserver(Token token) override;

private:
    static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self) noexcept;
    void tell();

    bool m_watching = false;
    unsigned long m_activeAtom = 0;
    guint m_pending = 0;
    std::map<Token, std::function<void()>> m_observers;
    Token m_lastToken = 0;
};

} // namespace platform::gtk
