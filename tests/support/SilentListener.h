#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace test {

// A server on a loopback port that takes every connection and never says a
// word on it, as a backend that hangs does; the connections stay open until
// it is destroyed.
class SilentListener {
public:
    SilentListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::listen(m_socket, 64) == 0 && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { take(); });
    }
    ~SilentListener()
    {
        (void)!::eventfd_write(m_stop, 1);
        m_thread.join();
        for (int fd : m_taken)
            ::close(fd);
        ::close(m_socket);
        ::close(m_stop);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // How many connections it has taken so far.
    int connections() const { return m_connections; }

private:
    void take()
    {
        while (true) {
            pollfd fds[2] = { { m_socket, POLLIN, 0 }, { m_stop, POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents & POLLIN)
                return;
            int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                m_taken.push_back(fd);
                ++m_connections;
            }
        }
    }

    int m_socket = -1;
    int m_stop = -1;
    int m_port = 0;
    std::atomic<int> m_connections { 0 };
    std::vector<int> m_taken; // the thread's own until it has ended
    std::thread m_thread;
};

} // namespace test
