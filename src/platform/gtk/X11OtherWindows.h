#pragma once

#include "platform/OtherWindows.h"
#include "platform/gtk/GtkScreens.h"

#include <memory>
#include <optional>

typedef struct _XDisplay Display;
typedef struct _GdkWindow GdkWindow;

namespace core {
class DispatchQueue;
class EventLoop;
}

namespace platform::gtk {

class OwnKeys;

// Through the window manager's _NET_ACTIVE_WINDOW and _NET_CLIENT_LIST_STACKING
// on X11, and the XTest extension for the keys. Elsewhere (Wayland) no window
// is known, none can be activated and no key is sent.
class X11OtherWindows final : public OtherWindows {
public:
    // The keys it presses and types are told to `ownKeys`, which must
    // outlive it.
    X11OtherWindows(core::EventLoop& mainLoop, OwnKeys& ownKeys);
    ~X11OtherWindows() override;
    X11OtherWindows(const X11OtherWindows&) = delete;
    X11OtherWindows& operator=(const X11OtherWindows&) = delete;

    std::uint64_t activeWindow() const override;
    void activateWindow(std::uint64_t window) override;
    // By the window's class and its program's desktop entry.
    PasteKeys pasteKeysOf(std::uint64_t window) const override;
    bool pressPasteKeys(PasteKeys keys) override;
    // Through libxdo on a connection and a thread of its own: characters the
    // keyboard map lacks are mapped for their press.
    void typePieces(int processId, std::vector<std::string> pieces, std::chrono::milliseconds pause,
        std::function<void(Typed)> done) override;
    std::vector<DesktopWindow> windowList() const override;
    std::vector<DesktopWindow> managedWindows() const override;
    // _NET_MOVERESIZE_WINDOW, as a pager asks.
    void moveWindow(std::uint64_t window, Rect frame) override;

    // A window's rectangle on the root window in pixels, with the window
    // manager's frame; none when it is not shown. X errors are the caller's to trap.
    static std::optional<GdkFrame> screenFrameOf(Display* display, std::uint64_t window);

private:
    // The X server's time once it has carried out the requests sent before;
    // a round trip on the program's own connection.
    std::uint32_t serverTime();

    core::EventLoop& m_mainLoop;
    OwnKeys& m_ownKeys;
    GdkWindow* m_clockWindow = nullptr;
    // Types one text at a time.
    std::unique_ptr<core::DispatchQueue> m_typing;
};

} // namespace platform::gtk
