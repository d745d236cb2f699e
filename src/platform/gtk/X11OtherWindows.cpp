#include "platform/gtk/X11OtherWindows.h"

#include "core/DispatchQueue.h"
#include "platform/gtk/DesktopSession.h"
#include "platform/gtk/GtkApplicationBackend.h"
#include "platform/gtk/GtkScreens.h"
#include "platform/gtk/OwnKeys.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
extern "C" {
#include <xdo.h>
}
#endif

#include <algorithm>
#include <clocale>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::gtk {

namespace {

#ifdef GDK_WINDOWING_X11
// Microseconds between two key events: a program that gets a character the
// keyboard map lacked reads the map before it is put back.
constexpr useconds_t kKeyDelay = 12000;

// None in a Wayland session: XWayland would show only its own few clients,
// and take keys for none but them.
Display* x11Display()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || DesktopSession::isWayland())
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

// The items of a property of 32-bit values (windows, atoms, cardinals).
std::vector<unsigned long> longsProperty(Display* display, ::Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actualType, &format,
            &count, &after, &data)
            == Success
        && data && format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

// A property of 8-bit text, NULs included.
std::optional<std::string> textProperty(Display* display, ::Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> text;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actualType, &format,
            &count, &after, &data)
            == Success
        && data && format == 8)
        text = std::string(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return text;
}

bool hasAtom(Display* display, const std::vector<unsigned long>& atoms, const char* name)
{
    Atom atom = XInternAtom(display, name, False);
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

// An ordinary window: no type, or the type of a program's windows and dialogs.
bool isNormalWindow(Display* display, ::Window window)
{
    auto types = longsProperty(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    return types.empty() || hasAtom(display, types, "_NET_WM_WINDOW_TYPE_NORMAL")
        || hasAtom(display, types, "_NET_WM_WINDOW_TYPE_DIALOG");
}

// The class part of WM_CLASS (instance and class, each ended by a NUL).
std::string windowClassName(Display* display, ::Window window)
{
    auto hint = textProperty(display, window, "WM_CLASS", XA_STRING);
    if (!hint)
        return {};
    std::string last;
    for (const char* part = hint->c_str(); part < hint->c_str() + hint->size(); part += std::strlen(part) + 1)
        if (*part)
            last = part;
    return last;
}

// A window's rectangle on the root window in pixels, with the window
// manager's frame; an unmapped (minimised) one only when `shown` is Any.
enum class Shown { Required, Any };
std::optional<GdkFrame> rootFrameOf(Display* display, ::Window window, Shown shown)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    if (shown == Shown::Required && attributes.map_state != IsViewable)
        return std::nullopt;
    int x = 0, y = 0;
    ::Window child = None;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    GdkFrame frame { x, y, attributes.width, attributes.height };
    // left, right, top, bottom
    auto extents = longsProperty(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (extents.size() == 4) {
        frame.x -= static_cast<int>(extents[0]);
        frame.y -= static_cast<int>(extents[2]);
        frame.width += static_cast<int>(extents[0] + extents[1]);
        frame.height += static_cast<int>(extents[2] + extents[3]);
    }
    return frame;
}

std::optional<DesktopWindow> describeWindow(Display* display, ::Window window, int scale, Shown shown)
{
    auto state = longsProperty(display, window, "_NET_WM_STATE", XA_ATOM);
    bool hidden = hasAtom(display, state, "_NET_WM_STATE_HIDDEN");
    if (hidden && shown == Shown::Required)
        return std::nullopt;
    auto pixels = rootFrameOf(display, window, shown);
    if (!pixels)
        return std::nullopt;
    DesktopWindow described;
    described.id = window;
    described.frame = GtkScreens::toFrame({ pixels->x / scale, pixels->y / scale, pixels->width / scale, pixels->height / scale });
    described.normal = isNormalWindow(display, window);
    described.minimized = hidden;
    auto title = textProperty(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    if (!title)
        title = textProperty(display, window, "WM_NAME", XA_STRING);
    described.title = title ? title->c_str() : "";
    auto running = GtkApplicationBackend::applicationOfWindow(window);
    if (running)
        described.processId = running->processId;
    if (running && running->localizedName)
        described.app = *running->localizedName;
    else
        described.app = windowClassName(display, window);
    return described;
}

// The window manager's windows, front to back.
std::vector<DesktopWindow> stackedWindows(Shown shown)
{
    std::vector<DesktopWindow> windows;
    Display* display = x11Display();
    if (!display)
        return windows;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    int scale = std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window()));
    gdk_x11_display_error_trap_push(gdkDisplay);
    // Bottom to top: the list is read backwards.
    auto stacking = longsProperty(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    for (auto window = stacking.rbegin(); window != stacking.rend(); ++window)
        if (auto described = describeWindow(display, static_cast<::Window>(*window), scale, shown))
            windows.push_back(std::move(*described));
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    return windows;
}
#endif

} // namespace

std::uint64_t X11OtherWindows::activeWindow() const
{
#ifdef GDK_WINDOWING_X11
    Display* display = x11Display();
    if (!display)
        return 0;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::uint64_t window = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
            False, XA_WINDOW, &type, &format, &count, &after, &data)
            == Success
        && type == XA_WINDOW && format == 32 && count == 1 && data)
        window = static_cast<std::uint64_t>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    return window;
#else
    return 0;
#endif
}

void X11OtherWindows::activateWindow(std::uint64_t window)
{
#ifdef GDK_WINDOWING_X11
    Display* display = x11Display();
    if (!display || !window)
        return;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdkDisplay);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<::Window>(window);
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2, a pager: the person asked for the switch, so focus-stealing
    // prevention lets it through.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
#else
    (void)window;
#endif
}

PasteKeys X11OtherWindows::pasteKeysOf(std::uint64_t window) const
{
    auto found = GtkApplicationBackend::classOfWindow(window);
    return TerminalPrograms::pasteKeysFor(found.names, found.categories);
}

bool X11OtherWindows::pressPasteKeys(PasteKeys keys)
{
#ifdef GDK_WINDOWING_X11
    Display* display = x11Display();
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!display || !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
        return false;
    std::vector<KeySym> chord;
    switch (keys) {
    case PasteKeys::ControlV:
        chord = { XK_Control_L, XK_v };
        break;
    case PasteKeys::ControlShiftV:
        chord = { XK_Control_L, XK_Shift_L, XK_v };
        break;
    case PasteKeys::ShiftInsert:
        chord = { XK_Shift_L, XK_Insert };
        break;
    }
    std::vector<KeyCode> codes;
    for (KeySym symbol : chord) {
        KeyCode code = XKeysymToKeycode(display, symbol);
        if (!code)
            return false;
        codes.push_back(code);
    }
    // Pressed in order, released the other way round.
    std::vector<OwnKeys::Key> sent;
    for (KeyCode code : codes)
        sent.push_back({ code, true });
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        sent.push_back({ *code, false });
    // The keyboard monitors hear them too: the span of the server's time they
    // were sent in keeps them from the program's own shortcuts. The second
    // reading also sends them off.
    auto from = serverTime();
    for (const auto& key : sent)
        XTestFakeKeyEvent(display, key.keycode, key.press, CurrentTime);
    auto to = serverTime();
    m_ownKeys.sent(from, to, std::move(sent));
    return true;
#else
    (void)keys;
    return false;
#endif
}

X11OtherWindows::X11OtherWindows(core::EventLoop& mainLoop, OwnKeys& ownKeys)
    : m_mainLoop(mainLoop)
    , m_ownKeys(ownKeys)
    , m_typing(std::make_unique<core::DispatchQueue>("ZelkAI.typing", 1))
{
}

// The queue's jobs use only what they were given: they may end after the window list is gone.
X11OtherWindows::~X11OtherWindows()
{
    if (m_clockWindow)
        gdk_window_destroy(m_clockWindow);
}

#ifdef GDK_WINDOWING_X11
std::uint32_t X11OtherWindows::serverTime()
{
    // A window of its own that nobody sees, whose property changes come back
    // stamped with the time the server carried them out.
    if (!m_clockWindow) {
        GdkWindowAttr attributes {};
        attributes.wclass = GDK_INPUT_ONLY;
        attributes.window_type = GDK_WINDOW_TEMP;
        attributes.width = 1;
        attributes.height = 1;
        attributes.event_mask = GDK_PROPERTY_CHANGE_MASK;
        m_clockWindow = gdk_window_new(nullptr, &attributes, 0);
    }
    return gdk_x11_get_server_time(m_clockWindow);
}
#endif

#ifdef GDK_WINDOWING_X11
namespace {

// The process whose window has the keyboard; 0 when none is named.
int frontProcessOn(Display* display)
{
    auto active = longsProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.empty() || !active[0])
        return 0;
    auto pid = longsProperty(display, static_cast<::Window>(active[0]), "_NET_WM_PID", XA_CARDINAL);
    return pid.empty() ? 0 : static_cast<int>(pid[0]);
}

// The code point that begins at `text[index]` and its length in bytes.
std::pair<std::uint32_t, size_t> codePointAt(const std::string& text, size_t index)
{
    auto byte = static_cast<unsigned char>(text[index]);
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    length = std::min(length, text.size() - index);
    std::uint32_t point = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (size_t next = 1; next < length; ++next)
        point = (point << 6) | (static_cast<unsigned char>(text[index + next]) & 0x3F);
    return { point, length };
}

// Types a piece: the characters the keyboard map has at once, the others
// with the pause a program needs to read the map they were put in.
bool typePiece(xdo_t* xdo, Display* display, const std::string& piece)
{
    std::string run;
    bool runOnMap = true;
    auto flush = [&] {
        if (run.empty())
            return true;
        int status = xdo_enter_text_window(xdo, CURRENTWINDOW, run.c_str(), runOnMap ? useconds_t(0) : kKeyDelay);
        run.clear();
        return status == XDO_SUCCESS;
    };
    for (size_t index = 0; index < piece.size();) {
        auto [point, length] = codePointAt(piece, index);
        KeySym keysym = point < 0x100 ? point : 0x01000000 | point;
        // Control characters (a line feed) are keys of their own that xdo knows.
        bool onMap = point < 0x20 || XKeysymToKeycode(display, keysym) != 0;
        if (onMap != runOnMap && !flush())
            return false;
        runOnMap = onMap;
        run.append(piece, index, length);
        index += length;
    }
    return flush();
}

// The server's time on the typing connection: an unseen window whose
// property changes come back stamped with it.
class TypingClock {
public:
    explicit TypingClock(Display* display)
        : m_display(display)
        , m_property(XInternAtom(display, "ZELKAI_TYPING_CLOCK", False))
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.event_mask = PropertyChangeMask;
        m_window = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
            CWOverrideRedirect | CWEventMask, &attributes);
    }
    ~TypingClock() { XDestroyWindow(m_display, m_window); }
    TypingClock(const TypingClock&) = delete;
    TypingClock& operator=(const TypingClock&) = delete;

    // Once the server has carried out the requests sent before.
    std::uint32_t now()
    {
        XChangeProperty(m_display, m_window, m_property, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        XWindowEvent(m_display, m_window, PropertyChangeMask, &event);
        return static_cast<std::uint32_t>(event.xproperty.time);
    }

private:
    Display* m_display;
    Atom m_property;
    ::Window m_window = 0;
};

// The keys libxdo presses and releases for a piece: each character's key and
// the first key of each modifier its level needs, as xdo's own map of the
// keyboard has them; for a character the keyboard lacks, the spare key it is
// put on for its press, any key with no symbol of its own.
std::vector<OwnKeys::Key> keysOfPiece(const xdo_t* xdo, Display* display, const std::string& piece)
{
    std::set<KeyCode> codes;
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    bool spareAdded = false;
    for (size_t index = 0; index < piece.size();) {
        auto [point, length] = codePointAt(piece, index);
        index += length;
        bool onMap = false;
        for (int entry = 0; entry < xdo->charcodes_len; ++entry) {
            const auto& known = xdo->charcodes[entry];
            if (static_cast<std::uint32_t>(known.key) != point || !known.code)
                continue;
            onMap = true;
            codes.insert(known.code);
            for (int row = 0; modifiers && row < 8; ++row) {
                if (!(known.modmask & (1 << row)))
                    continue;
                for (int column = 0; column < modifiers->max_keypermod; ++column) {
                    if (KeyCode code = modifiers->modifiermap[row * modifiers->max_keypermod + column]) {
                        codes.insert(code);
                        break;
                    }
                }
            }
        }
        if (onMap || std::exchange(spareAdded, true))
            continue;
        int perKeycode = 0;
        int count = xdo->keycode_high - xdo->keycode_low + 1;
        if (KeySym* symbols = XGetKeyboardMapping(display, static_cast<KeyCode>(xdo->keycode_low), count, &perKeycode)) {
            for (int code = 0; code < count; ++code)
                if (perKeycode > 0 && symbols[code * perKeycode] == NoSymbol)
                    codes.insert(static_cast<KeyCode>(xdo->keycode_low + code));
            XFree(symbols);
        }
    }
    if (modifiers)
        XFreeModifiermap(modifiers);
    std::vector<OwnKeys::Key> keys;
    for (KeyCode code : codes) {
        keys.push_back({ code, true });
        keys.push_back({ code, false });
    }
    return keys;
}

// Sends keys between two readings of the server's clock, told to `ownKeys`
// before they go.
template<typename Send>
bool sendOwnKeys(OwnKeys& ownKeys, TypingClock& clock, std::vector<OwnKeys::Key> keys, Send send)
{
    auto span = ownKeys.sending(clock.now(), std::move(keys));
    bool sent = send();
    ownKeys.sentBy(span, clock.now());
    return sent;
}

// Types the pieces while the process's window is in front, each told to
// `ownKeys` with its keys.
OtherWindows::Typed typeOnConnection(xdo_t* xdo, int processId, const std::vector<std::string>& pieces,
    std::chrono::milliseconds pause, OwnKeys& ownKeys)
{
    using Typed = OtherWindows::Typed;
    Display* display = xdo->xdpy;
    Typed outcome = Typed::All;
    TypingClock clock(display);
    if (pieces.empty()) {
        KeyCode backSpace = XKeysymToKeycode(display, XK_BackSpace);
        if (frontProcessOn(display) != processId)
            outcome = Typed::NotInFront;
        else if (!sendOwnKeys(ownKeys, clock, { { backSpace, true }, { backSpace, false } }, [&] {
                     return xdo_send_keysequence_window(xdo, CURRENTWINDOW, "BackSpace", 0) == XDO_SUCCESS;
                 }))
            outcome = Typed::Refused;
    }
    for (const auto& piece : pieces) {
        if (frontProcessOn(display) != processId) {
            outcome = Typed::NotInFront;
            break;
        }
        if (!sendOwnKeys(ownKeys, clock, keysOfPiece(xdo, display, piece), [&] { return typePiece(xdo, display, piece); })) {
            outcome = Typed::Refused;
            break;
        }
        std::this_thread::sleep_for(pause);
    }
    return outcome;
}

OtherWindows::Typed typeInto(const std::string& displayName, int processId, const std::vector<std::string>& pieces,
    std::chrono::milliseconds pause, OwnKeys& ownKeys)
{
    using Typed = OtherWindows::Typed;
    xdo_t* xdo = xdo_new(displayName.c_str());
    if (!xdo)
        return Typed::Refused;
    Display* display = xdo->xdpy;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        xdo_free(xdo);
        return Typed::Refused;
    }
    // libxdo reads the text as multibyte characters of the current locale:
    // make it UTF-8 for this thread, whatever the process's locale is.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    locale_t previous = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
    Typed outcome = typeOnConnection(xdo, processId, pieces, pause, ownKeys);
    if (utf8) {
        uselocale(previous);
        freelocale(utf8);
    }
    xdo_free(xdo);
    return outcome;
}

} // namespace
#endif

void X11OtherWindows::typePieces(int processId, std::vector<std::string> pieces, std::chrono::milliseconds pause,
    std::function<void(Typed)> done)
{
#ifdef GDK_WINDOWING_X11
    Display* display = x11Display();
    if (!display) {
        done(Typed::Refused);
        return;
    }
    m_typing->async(
        m_mainLoop,
        // The queue ends with this object, before the event monitors that own `m_ownKeys`.
        [name = std::string(DisplayString(display)), processId, pieces = std::move(pieces), pause, &ownKeys = m_ownKeys] {
            return typeInto(name, processId, pieces, pause, ownKeys);
        },
        std::move(done));
#else
    (void)processId;
    (void)pieces;
    (void)pause;
    done(Typed::Refused);
#endif
}

std::optional<GdkFrame> X11OtherWindows::screenFrameOf(Display* display, std::uint64_t window)
{
#ifdef GDK_WINDOWING_X11
    return rootFrameOf(display, static_cast<::Window>(window), Shown::Required);
#else
    (void)display;
    (void)window;
    return std::nullopt;
#endif
}

std::vector<DesktopWindow> X11OtherWindows::windowList() const
{
#ifdef GDK_WINDOWING_X11
    return stackedWindows(Shown::Required);
#else
    return {};
#endif
}

std::vector<DesktopWindow> X11OtherWindows::managedWindows() const
{
#ifdef GDK_WINDOWING_X11
    return stackedWindows(Shown::Any);
#else
    return {};
#endif
}

void X11OtherWindows::moveWindow(std::uint64_t window, Rect frame)
{
#ifdef GDK_WINDOWING_X11
    Display* display = x11Display();
    if (!display || !window)
        return;
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    int scale = std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window()));
    auto target = GtkScreens::toGdk(frame);
    gdk_x11_display_error_trap_push(gdkDisplay);
    auto xid = static_cast<::Window>(window);
    // The size asked for is the window's own, inside its decorations.
    long left = 0, right = 0, top = 0, bottom = 0;
    if (auto extents = longsProperty(display, xid, "_NET_FRAME_EXTENTS", XA_CARDINAL); extents.size() == 4) {
        left = static_cast<long>(extents[0]);
        right = static_cast<long>(extents[1]);
        top = static_cast<long>(extents[2]);
        bottom = static_cast<long>(extents[3]);
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
    event.xclient.format = 32;
    // North-west gravity: x and y place the frame's outer corner. Bits 8 to
    // 11: x, y, width and height are given; bit 13: a pager asks.
    event.xclient.data.l[0] = 1 | (1 << 8) | (1 << 9) | (1 << 10) | (1 << 11) | (2 << 12);
    event.xclient.data.l[1] = static_cast<long>(target.x) * scale;
    event.xclient.data.l[2] = static_cast<long>(target.y) * scale;
    event.xclient.data.l[3] = std::max(1L, static_cast<long>(target.width) * scale - left - right);
    event.xclient.data.l[4] = std::max(1L, static_cast<long>(target.height) * scale - top - bottom);
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
#else
    (void)window;
    (void)frame;
#endif
}

} // namespace platform::gtk
