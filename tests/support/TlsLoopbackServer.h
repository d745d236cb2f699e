#pragma once

#include "support/LoopbackListener.h"
#include "support/TestCertificates.h"

#include <httplib.h>

#include <memory>
#include <optional>
#include <string>

namespace test {

// An https server on a loopback port the system picks, with the test
// authority's server certificate. Set the routes on `server()`, then
// `start()`; keep it as its owner's last member so it stops first.
class TlsLoopbackServer {
public:
    explicit TlsLoopbackServer(const TestCertificates& certificates);
    ~TlsLoopbackServer();
    TlsLoopbackServer(const TlsLoopbackServer&) = delete;
    TlsLoopbackServer& operator=(const TlsLoopbackServer&) = delete;

    httplib::Server& server() { return *m_server; }
    void start();
    int port() const { return m_listener ? m_listener->port() : 0; }
    // "https://127.0.0.1:<port>"
    std::string address() const { return "https://127.0.0.1:" + std::to_string(port()); }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::optional<LoopbackListener> m_listener;
};

} // namespace test
