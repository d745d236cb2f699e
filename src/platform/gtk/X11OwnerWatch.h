#pragma once

#include "platform/Pasteboard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

typedef struct _XDisplay Display;

namespace platform::gtk {

// The programs of the CLIPBOARD selection's owners, looked up on a thread and
// an X connection of their own the moment the server tells of each new
// owner: a program that copies and exits at once (a screenshot tool, once
// the clipboard manager has its picture) is still there to be named, however
// busy the transfers are.
class X11OwnerWatch {
public:
    // How long an owner's notice may take to reach the watch.
    static constexpr std::chrono::seconds kNoticeTimeLimit { 2 };

    struct Owner {
        // None for the program's own window, or when the desktop doesn't tell.
        std::optional<PasteboardOwner> program;
        // The window is the clipboard manager's (the owner of
        // CLIPBOARD_MANAGER), or its program's.
        bool isManager = false;
    };

    // Connects to the display named and starts watching, at once.
    explicit X11OwnerWatch(const std::string& displayName);
    ~X11OwnerWatch();
    X11OwnerWatch(const X11OwnerWatch&) = delete;
    X11OwnerWatch& operator=(const X11OwnerWatch&) = delete;

    // The owner of a window that a notice of `time` named, as looked up when
    // the notice came; waits for the watch to hear of it, and without one (or
    // without the time) looks it up now on `display` (a connection of the
    // calling thread). Any thread but the main one.
    Owner ownerOf(unsigned long window, unsigned long time, Display* display);
    // Whether the watch has looked up the owner that a notice of `time` named. Any thread.
    bool hasHeard(unsigned long window, unsigned long time);

    // The window that owns CLIPBOARD_MANAGER now, as the watch last heard
    // (XWayland's bridge to the Wayland clipboard, in a Wayland session); 0
    // for none or before the watch started. Any thread.
    unsigned long managerWindow() const { return m_managerWindow; }

    // The program of a process: its executable's file name and its desktop
    // entry, when one runs it.
    static PasteboardOwner programOfProcess(int processId);

private:
    struct Heard {
        Owner owner;
        std::uint64_t order = 0;
    };

    void run(const std::string& displayName);
    Owner lookUp(Display* display, unsigned long window, bool clientIds);
    PasteboardOwner withDesktopEntry(PasteboardOwner program);

    int m_stopFd = -1;
    // The server tells the processes of its clients.
    std::atomic<bool> m_clientIds { false };
    std::atomic<unsigned long> m_managerWindow { 0 };
    std::mutex m_mutex;
    std::condition_variable m_heardChanged;
    // The owners of the latest notices, by window and time.
    std::map<std::pair<unsigned long, unsigned long>, Heard> m_heard;
    std::uint64_t m_notices = 0;
    // Subscribed to the notices, until the connection ends.
    bool m_watching = false;
    // Programs found for executables before.
    std::map<std::string, PasteboardOwner> m_programs;
    std::mutex m_programsMutex;
    std::thread m_thread;
};

} // namespace platform::gtk
