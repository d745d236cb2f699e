#pragma once

#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace platform::gtk {

// Ends the program through its own quit path when the session asks it to
// (SIGTERM, SIGINT, SIGHUP) or when its session bus goes, and tells the
// cause: which signal and the process that sent it, or the bus's reason.
// One at a time: the signals are the process's.
class EndingRequests {
public:
    using End = std::function<void(const std::string& cause)>;
    explicit EndingRequests(End end);
    ~EndingRequests();
    EndingRequests(const EndingRequests&) = delete;
    EndingRequests& operator=(const EndingRequests&) = delete;

    // Without this, GLib ends the process by a SIGTERM of its own when the
    // bus closes, and the cause is lost.
    void watchBus(GDBusConnection* bus);

    // "SIGTERM, sent by process 42 (bash)"; the kernel for a pid of 0.
    static std::string describeSignal(int signal, int senderPid);

private:
    static int onSignalled(int fd, unsigned condition, void* self) noexcept;
    static void onBusClosed(GDBusConnection* bus, int remotePeerVanished, void* error, void* self) noexcept;

    End m_end;
    unsigned m_watch = 0;
    GDBusConnection* m_bus = nullptr;
    unsigned long m_busHandler = 0;
};

} // namespace platform::gtk
