#pragma once

#include "support/LoopbackListener.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test {

// An HTTP server on the loopback address for the length of one test; it
// counts the requests that reach it (GET, and POST to any other path).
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
        auto other = [this](const httplib::Request& request, httplib::Response& response) {
            ++otherHits;
            {
                std::lock_guard lock(m_mutex);
                m_targets.push_back(request.target);
            }
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_content("x", "text/plain");
        };
        m_server.Get(".*", other);
        m_server.Post(".*", other);
        m_listener.emplace(m_server);
    }

    int port() const { return m_listener->port(); }
    std::string address() const { return m_listener->address(); }

    std::atomic<int> pageHits { 0 };
    std::atomic<int> socketHits { 0 };
    std::atomic<int> otherHits { 0 };
    int requests() const { return pageHits + socketHits + otherHits; }
    // The targets of the requests counted in otherHits, in order.
    std::vector<std::string> targets() const
    {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

private:
    httplib::Server m_server;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::optional<test::LoopbackListener> m_listener; // last: stops first
};

} // namespace test
