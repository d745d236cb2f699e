#pragma once

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

namespace test {

// An HTTP server on the loopback address for the length of one test; it
// counts the requests that reach it.
class LoopbackServer {
public:
    LoopbackServer()
    {
        m_server.set_read_timeout(2, 0);
        m_server.set_write_timeout(2, 0);
        m_server.set_keep_alive_max_count(1);
        m_server.Get("/hello", [this](const httplib::Request&, httplib::Response& response) {
            ++pageHits;
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_content("online", "text/plain");
        });
        m_server.Get("/socket", [this](const httplib::Request&, httplib::Response& response) {
            ++socketHits;
            response.status = 400;
        });
        m_server.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            ++otherHits;
            response.set_content("x", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~LoopbackServer()
    {
        m_server.stop();
        m_thread.join();
    }

    int port() const { return m_port; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    std::atomic<int> pageHits { 0 };
    std::atomic<int> socketHits { 0 };
    std::atomic<int> otherHits { 0 };
    int requests() const { return pageHits + socketHits + otherHits; }

private:
    httplib::Server m_server;
    int m_port = -1;
    std::thread m_thread;
};

} // namespace test
