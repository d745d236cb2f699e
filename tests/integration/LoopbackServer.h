#pragma once

#include "support/LoopbackListener.h"

#include <httplib.h>

#include <atomic>
#include <optional>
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
        m_listener.emplace(m_server);
    }

    int port() const { return m_listener->port(); }
    std::string address() const { return m_listener->address(); }

    std::atomic<int> pageHits { 0 };
    std::atomic<int> socketHits { 0 };
    std::atomic<int> otherHits { 0 };
    int requests() const { return pageHits + socketHits + otherHits; }

private:
    httplib::Server m_server;
    std::optional<test::LoopbackListener> m_listener; // last: stops first
};

} // namespace test
