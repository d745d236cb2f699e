#include "platform/gtk/EndingRequests.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::gtk {

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

struct Received {
    int signal;
    pid_t sender;
};

int g_pipe[2] = { -1, -1 };

void handler(int signal, siginfo_t* info, void*)
{
    int saved = errno;
    Received received { signal, info ? info->si_pid : 0 };
    // Smaller than PIPE_BUF: written whole or not at all.
    (void)!::write(g_pipe[1], &received, sizeof received);
    errno = saved;
}

std::string processName(int pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char name[64] = {};
    ssize_t n = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    std::string text = n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

EndingRequests::EndingRequests(End end)
    : m_end(std::move(end))
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    m_watch = g_unix_fd_add(g_pipe[0], G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&EndingRequests::onSignalled), this);
}

EndingRequests::~EndingRequests()
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal : kSignals)
        ::sigaction(signal, &standard, nullptr);
    if (m_watch)
        g_source_remove(m_watch);
    if (m_bus) {
        g_signal_handler_disconnect(m_bus, m_busHandler);
        g_object_unref(m_bus);
    }
}

void EndingRequests::watchBus(GDBusConnection* bus)
{
    if (!bus || m_bus)
        return;
    m_bus = G_DBUS_CONNECTION(g_object_ref(bus));
    g_dbus_connection_set_exit_on_close(m_bus, FALSE);
    m_busHandler = g_signal_connect(m_bus, "closed", G_CALLBACK(&EndingRequests::onBusClosed), this);
}

std::string EndingRequests::describeSignal(int signal, int senderPid)
{
    const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : signal == SIGHUP ? "SIGHUP" : nullptr;
    std::string text = name ? name : "signal " + std::to_string(signal);
    if (senderPid <= 0)
        return text + ", sent by the kernel";
    text += ", sent by process " + std::to_string(senderPid);
    auto sender = processName(senderPid);
    return sender.empty() ? text : text + " (" + sender + ")";
}

int EndingRequests::onSignalled(int fd, unsigned, void* data) noexcept
{
    auto* self = static_cast<EndingRequests*>(data);
    Received received {};
    std::string causes;
    while (::read(fd, &received, sizeof received) == static_cast<ssize_t>(sizeof received))
        causes += (causes.empty() ? "" : "; ") + describeSignal(received.signal, received.sender);
    if (!causes.empty())
        self->m_end(causes);
    return G_SOURCE_CONTINUE;
}

void EndingRequests::onBusClosed(GDBusConnection*, int remotePeerVanished, void* error, void* data) noexcept
{
    auto* self = static_cast<EndingRequests*>(data);
    std::string cause = remotePeerVanished ? "the session bus closed the program's connection" : "the program's session bus connection closed";
    if (auto* reason = static_cast<GError*>(error))
        cause += std::string(" (") + reason->message + ")";
    self->m_end(cause);
}

} // namespace platform::gtk
