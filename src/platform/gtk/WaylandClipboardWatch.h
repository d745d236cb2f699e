#pragma once

#include "core/DispatchQueue.h"
#include "platform/Pasteboard.h"
#include "platform/gtk/SelectionContents.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;

namespace core {
class EventLoop;
}

namespace platform::gtk {

// The Wayland clipboard, watched through the compositor's data-control
// protocol (wlroots desktops such as sway, KDE Plasma) on a thread and a
// connection of its own: each new content with its types, whichever program
// is in front, where XWayland hears of a native program's copy only once an
// X window has the focus. Reads ask the content's owner on a worker.
class WaylandClipboardWatch {
public:
    // One content: `serial` names it in reads.
    struct Selection {
        std::uint64_t serial = 0;
        std::vector<std::string> types;
    };
    struct Handlers {
        // Whether the compositor offers the protocol, once it is known.
        std::function<void(bool)> started;
        // Each new content after the one held at the start; none for a
        // cleared clipboard.
        std::function<void(std::optional<Selection>)> changed;
    };

    // Connects to the compositor of WAYLAND_DISPLAY on its thread, at once.
    // The handlers are called on the main loop.
    WaylandClipboardWatch(core::EventLoop& loop, Handlers handlers);
    ~WaylandClipboardWatch();
    WaylandClipboardWatch(const WaylandClipboardWatch&) = delete;
    WaylandClipboardWatch& operator=(const WaylandClipboardWatch&) = delete;

    // Every kind of content the one named offers, as Pasteboard::read tells
    // it; nothing once another came.
    void read(std::uint64_t serial, std::vector<std::string> types, std::function<void(PasteboardContents)> completion);
    // The bytes of one type, none past `limit`.
    void readData(std::uint64_t serial, std::string type, std::size_t limit, std::function<void(std::optional<std::string>)> completion);

private:
    struct Listeners;
    void run();
    void offered(zwlr_data_control_offer_v1* offer, const char* type);
    void selected(zwlr_data_control_offer_v1* offer);
    SelectionTransfer take(std::uint64_t serial, const std::string& type, std::size_t limit);

    core::EventLoop& m_loop;
    Handlers m_handlers;
    int m_stopFd = -1;
    // Used on the watch's thread only.
    wl_display* m_display = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> m_pending;
    bool m_heardFirst = false;
    // The current content, asked for on the workers too.
    std::mutex m_mutex;
    zwlr_data_control_offer_v1* m_current = nullptr;
    std::uint64_t m_serial = 0;
    std::thread m_thread;
    core::DispatchQueue m_queue { "ZelkAI.clipboard-wayland", 1 };
};

} // namespace platform::gtk
