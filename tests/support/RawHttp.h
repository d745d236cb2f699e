#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace test {

// What one connection brought back.
struct Exchange {
    std::string received;
    // The server closed the connection (rather than the wait running out).
    bool closed = false;

    std::string head() const { return received.substr(0, received.find("\r\n\r\n") + 4); }
    std::string body() const
    {
        auto end = received.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : received.substr(end + 4);
    }
};

enum class AfterSending { KeepOpen, FinishSending };

// Connects to 127.0.0.1:port, writes each part with a pause between them and
// reads until the server closes the connection or `wait` passes without it.
inline Exchange exchange(std::uint16_t port, const std::vector<std::string>& parts, AfterSending after = AfterSending::KeepOpen,
    std::chrono::milliseconds wait = std::chrono::seconds(5), std::chrono::milliseconds pause = std::chrono::milliseconds(100))
{
    Exchange result;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return result;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(pause);
        ::send(fd, parts[i].data(), parts[i].size(), MSG_NOSIGNAL);
    }
    if (after == AfterSending::FinishSending)
        ::shutdown(fd, SHUT_WR);
    timeval timeout {};
    timeout.tv_sec = static_cast<time_t>(wait.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[65536];
    for (;;) {
        auto count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count > 0) {
            result.received.append(buffer, static_cast<size_t>(count));
            continue;
        }
        result.closed = count == 0;
        break;
    }
    ::close(fd);
    return result;
}

} // namespace test
