// The library Debian ships is built with TLS; this file is the one that
// names its TLS server. The plain server's layout does not depend on it.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#include "support/TlsLoopbackServer.h"

#include <gtest/gtest.h>

namespace test {

TlsLoopbackServer::TlsLoopbackServer(const TestCertificates& certificates)
{
    auto server = std::make_unique<httplib::SSLServer>(certificates.certificateFile.c_str(), certificates.keyFile.c_str());
    EXPECT_TRUE(server->is_valid()) << "the test certificate was not taken";
    m_server = std::move(server);
}

TlsLoopbackServer::~TlsLoopbackServer()
{
    m_listener.reset();
}

void TlsLoopbackServer::start()
{
    m_listener.emplace(*m_server);
}

} // namespace test
