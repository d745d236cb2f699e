#include "platform/gtk/X11KeyGrabs.h"

#include "core/Log.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

namespace platform::gtk {

namespace {

// How often afterRelease looks at the keyboard, and for how many looks before
// it lets the held keys go itself.
constexpr guint kWaitingTickMilliseconds = 10;
constexpr int kWaitingTicks = 100;

bool grabRefused = false;

int noteRefusal(Display*, XErrorEvent* error) noexcept
{
    // BadAccess: another program holds the chord.
    if (error->error_code == BadAccess)
        grabRefused = true;
    return 0;
}

bool isDown(const char keys[32], unsigned keycode)
{
    return keycode < 256 && (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

} // namespace

X11KeyGrabs::X11KeyGrabs() = default;

X11KeyGrabs::~X11KeyGrabs()
{
    if (m_tick)
        g_source_remove(m_tick);
    if (m_source)
        g_source_remove(m_source);
    if (m_display) {
        for (const auto& [token, grab] : m_grabs)
            ungrab(grab);
        XCloseDisplay(m_display);
    }
}

bool X11KeyGrabs::connect()
{
    if (m_display)
        return true;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay))
        return false;
    m_display = XOpenDisplay(gdk_display_get_name(gdkDisplay));
    if (!m_display) {
        core::logLine("ZelkAI: key grabs: no second X connection");
        return false;
    }
    m_altMask = XkbKeysymToModifiers(m_display, XK_Alt_L);
    if (!m_altMask)
        m_altMask = Mod1Mask;
    m_numLockMask = XkbKeysymToModifiers(m_display, XK_Num_Lock);
    m_source = g_unix_fd_add(ConnectionNumber(m_display), G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&X11KeyGrabs::eventsReady), this);
    return true;
}

unsigned X11KeyGrabs::maskOf(ModifierFlags modifiers) const
{
    unsigned mask = 0;
    if (modifiers.contains(Modifier::Shift))
        mask |= ShiftMask;
    if (modifiers.contains(Modifier::Control))
        mask |= ControlMask;
    if (modifiers.contains(Modifier::Alt))
        mask |= m_altMask;
    return mask;
}

std::optional<KeyGrabs::Token> X11KeyGrabs::grab(std::uint32_t keysym, ModifierFlags modifiers, std::function<void()> pressed)
{
    if (!connect())
        return std::nullopt;
    KeyCode keycode = XKeysymToKeycode(m_display, keysym);
    if (!keycode)
        return std::nullopt;
    Grab grab { keycode, maskOf(modifiers), std::make_shared<std::function<void()>>(std::move(pressed)) };
    Window root = DefaultRootWindow(m_display);
    XSync(m_display, False);
    grabRefused = false;
    auto previous = XSetErrorHandler(noteRefusal);
    for (unsigned locks : { 0u, unsigned(LockMask), m_numLockMask, unsigned(LockMask) | m_numLockMask })
        XGrabKey(m_display, keycode, grab.mask | locks, root, True, GrabModeAsync, GrabModeAsync);
    XSync(m_display, False);
    XSetErrorHandler(previous);
    if (grabRefused) {
        ungrab(grab);
        XSync(m_display, False);
        return std::nullopt;
    }
    auto token = m_nextToken++;
    m_grabs.emplace(token, std::move(grab));
    return token;
}

void X11KeyGrabs::ungrab(const Grab& grab)
{
    Window root = DefaultRootWindow(m_display);
    for (unsigned locks : { 0u, unsigned(LockMask), m_numLockMask, unsigned(LockMask) | m_numLockMask })
        XUngrabKey(m_display, grab.keycode, grab.mask | locks, root);
    XFlush(m_display);
}

void X11KeyGrabs::release(Token token)
{
    auto it = m_grabs.find(token);
    if (it == m_grabs.end())
        return;
    ungrab(it->second);
    m_grabs.erase(it);
}

int X11KeyGrabs::eventsReady(int, unsigned, void* self) noexcept
{
    static_cast<X11KeyGrabs*>(self)->readEvents();
    return G_SOURCE_CONTINUE;
}

void X11KeyGrabs::readEvents()
{
    unsigned ignored = LockMask | m_numLockMask;
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        if (event.type != KeyPress)
            continue;
        std::shared_ptr<std::function<void()>> pressed;
        for (const auto& [token, grab] : m_grabs) {
            if (grab.keycode == event.xkey.keycode && (event.xkey.state & ~ignored) == grab.mask) {
                pressed = grab.pressed;
                m_pressedKeycode = grab.keycode;
            }
        }
        // The handler may release its grab: it is kept alive here.
        if (pressed && *pressed)
            (*pressed)();
    }
}

std::vector<unsigned> X11KeyGrabs::keycodesOf(ModifierFlags modifiers) const
{
    std::vector<unsigned> keycodes;
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map)
        return keycodes;
    unsigned mask = maskOf(modifiers);
    for (int row = 0; row < 8; ++row) {
        if (!(mask & (1u << row)))
            continue;
        for (int column = 0; column < map->max_keypermod; ++column) {
            if (KeyCode keycode = map->modifiermap[row * map->max_keypermod + column])
                keycodes.push_back(keycode);
        }
    }
    XFreeModifiermap(map);
    return keycodes;
}

bool X11KeyGrabs::anyDown(const std::vector<unsigned>& keycodes) const
{
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    return std::any_of(keycodes.begin(), keycodes.end(), [&](unsigned keycode) { return isDown(keys, keycode); });
}

void X11KeyGrabs::afterRelease(ModifierFlags modifiers, std::function<void()> done)
{
    if (!connect()) {
        done();
        return;
    }
    Waiting waiting { keycodesOf(modifiers), std::move(done) };
    // A grabbed press keeps the keyboard with the program until its key is up.
    if (m_pressedKeycode)
        waiting.keycodes.push_back(m_pressedKeycode);
    m_waiting.push_back(std::move(waiting));
    checkWaiting();
    if (!m_waiting.empty() && !m_tick)
        m_tick = g_timeout_add(kWaitingTickMilliseconds, &X11KeyGrabs::waitingTick, this);
}

int X11KeyGrabs::waitingTick(void* self) noexcept
{
    auto* grabs = static_cast<X11KeyGrabs*>(self);
    grabs->checkWaiting();
    if (!grabs->m_waiting.empty())
        return G_SOURCE_CONTINUE;
    grabs->m_tick = 0;
    return G_SOURCE_REMOVE;
}

void X11KeyGrabs::checkWaiting()
{
    std::vector<std::function<void()>> ready;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (anyDown(it->keycodes) && ++it->ticks < kWaitingTicks) {
            ++it;
            continue;
        }
        if (anyDown(it->keycodes)) {
            // Held too long: let them go, as a key sender that clears modifiers does.
            int eventBase = 0, errorBase = 0, major = 0, minor = 0;
            if (XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor)) {
                char keys[32] = {};
                XQueryKeymap(m_display, keys);
                for (unsigned keycode : it->keycodes)
                    if (isDown(keys, keycode))
                        XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
                XSync(m_display, False);
            }
        }
        ready.push_back(std::move(it->done));
        it = m_waiting.erase(it);
    }
    for (auto& done : ready)
        done();
}

} // namespace platform::gtk
