#pragma once

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "host/ClipboardItem.h"
#include "platform/Application.h"
#include "registry/WindowStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class NativeEvent;
enum class DragOperation;
struct DragItem;
struct Point;
class Window;
} // namespace platform

namespace registry {
class ActivityOwner;
}

namespace host {

class ZelkWebView;

// Pasting into the window the person came from and dragging out of an app
// window.
class PasteAndDrag {
public:
    // What pasting and dragging need of their app window.
    class Host {
    public:
        virtual ~Host() = default;
        virtual platform::Window& window() const = 0;
        virtual void hidePreview() = 0;
        virtual void removeClickMonitors() = 0;
        virtual void closeApp() = 0;
        // The person's last left press or drag in the program's windows.
        virtual const std::shared_ptr<const platform::NativeEvent>& lastMouseEvent() const = 0;
    };

    // `previousApp` and `previousWindow` are the app window's: its life notes
    // them when the app is summoned, a paste uses and forgets them.
    PasteAndDrag(Host& host, registry::ActivityOwner& owner, registry::WindowStyle style, platform::Window& previewWindow,
        std::optional<platform::RunningApplication>& previousApp, core::WeakPtr<platform::Window>& previousWindow);
    PasteAndDrag(const PasteAndDrag&) = delete;
    PasteAndDrag& operator=(const PasteAndDrag&) = delete;

    // A text entry for the clipboard, not in the history, dated now.
    static ClipboardItem bridgeClipboardItem(const std::string& text);
    // An image entry holding the picture's file data, dated now.
    static ClipboardItem imageClipboardItem(const std::string& imageData);
    // Hides the window and brings back the program's own window the person
    // came from, when it is still on screen; false (nothing changed) otherwise.
    bool returnToPreviousApp();
    // Whether a paste has a window to go to: the one the person came from
    // when the app was summoned, another program's or one of this program's.
    bool hasPasteTarget() const;
    // Pastes the entry where the person was: writes it with `writer`, leaves
    // the window and, once the window the person came from has the keyboard
    // again, presses the paste keys there.
    void pasteIntoPreviousApp(const ClipboardItem& item, PasteboardWriter& writer);
    // Leaves the window for a paste that the caller makes: the preview, the
    // click monitors and the window go, and the person's earlier window gets
    // the keyboard back. `pasteKeys` runs once that window has it; without
    // it the person presses the keys.
    void leaveForPaste(std::function<void()> pasteKeys);
    // Drags an item out of the sending view from the person's last press or
    // drag; the window and the preview let clicks through until it ends.
    // False when no drag could start.
    bool beginDrag(ZelkWebView& sender, const platform::DragItem& item);
    // The end of such a drag: a drop anywhere closes the window, except a widget's.
    void dragEnded(const platform::Point& end, platform::DragOperation operation);

private:
    // Presses the paste keys once the window the person came from has the
    // keyboard, checking again until the wait is over.
    void pressPasteKeysWhenFocused(std::uint64_t window, core::Duration waited, std::function<void()> pasteKeys);

    Host& m_host;
    registry::ActivityOwner& m_owner;
    registry::WindowStyle m_style;
    platform::Window& m_previewWindow;
    std::optional<platform::RunningApplication>& m_previousApp;
    core::WeakPtr<platform::Window>& m_previousWindow;
    core::Timer m_pasteKeysTimer { core::env().loop() };
    core::WeakPtrFactory<PasteAndDrag> m_weakFactory { this };
};

} // namespace host
