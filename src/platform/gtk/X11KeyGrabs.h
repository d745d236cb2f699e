#pragma once

#include "platform/KeyGrabs.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

typedef struct _XDisplay Display;

namespace platform::gtk {

// Passive grabs (XGrabKey) on the root window, on an X connection of their
// own; each chord is grabbed with and without Caps Lock and Num Lock. A
// grabbed press holds the keyboard until its key goes up, so afterRelease
// also waits for the grabbed keys. Without X (Wayland) nothing is grabbed.
class X11KeyGrabs final : public KeyGrabs {
public:
    X11KeyGrabs();
    ~X11KeyGrabs() override;
    X11KeyGrabs(const X11KeyGrabs&) = delete;
    X11KeyGrabs& operator=(const X11KeyGrabs&) = delete;

    std::optional<Token> grab(std::uint32_t keysym, ModifierFlags modifiers, std::function<void()> pressed) override;
    void release(Token token) override;
    void afterRelease(ModifierFlags modifiers, std::function<void()> done) override;

private:
    struct Grab {
        unsigned keycode = 0;
        unsigned mask = 0;
        std::shared_ptr<std::function<void()>> pressed;
    };
    struct Waiting {
        std::vector<unsigned> keycodes;
        std::function<void()> done;
        int ticks = 0;
    };

    bool connect();
    unsigned maskOf(ModifierFlags modifiers) const;
    std::vector<unsigned> keycodesOf(ModifierFlags modifiers) const;
    void ungrab(const Grab& grab);
    void readEvents();
    bool anyDown(const std::vector<unsigned>& keycodes) const;
    void checkWaiting();
    static int eventsReady(int fd, unsigned condition, void* self) noexcept;
    static int waitingTick(void* self) noexcept;

    Display* m_display = nullptr;
    unsigned m_source = 0;
    unsigned m_tick = 0;
    unsigned m_altMask = 0;
    unsigned m_numLockMask = 0;
    std::map<Token, Grab> m_grabs;
    Token m_nextToken = 1;
    std::vector<Waiting> m_waiting;
    // The key of the last grabbed press: it keeps the keyboard until it is up.
    unsigned m_pressedKeycode = 0;
};

} // namespace platform::gtk
