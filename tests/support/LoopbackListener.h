#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace test {

// Serves a test's HTTP server on a loopback port the system picks, on a
// thread of its own, until destroyed. Make it once the routes are set, and
// keep it as the owner's last member, so that the server stops before the
// state its handlers use goes.
class LoopbackListener {
public:
    explicit LoopbackListener(httplib::Server& server)
        : m_server(server)
        , m_port(server.bind_to_any_port("127.0.0.1"))
        , m_thread([&server] { server.listen_after_bind(); })
    {
        for (int wait = 0; wait < 500 && !server.is_running(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~LoopbackListener()
    {
        m_server.stop();
        m_thread.join();
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server& m_server;
    int m_port;
    std::thread m_thread;
};

} // namespace test
