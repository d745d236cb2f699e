#pragma once

#include <filesystem>

namespace test {

// A test certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, made with the openssl command in `folder`.
// A failure fails the test (the paths then name no files).
struct TestCertificates {
    explicit TestCertificates(const std::filesystem::path& folder);

    std::filesystem::path caFile; // the authority's certificate, PEM
    std::filesystem::path certificateFile; // the server's certificate, PEM
    std::filesystem::path keyFile; // the server's private key, PEM
};

} // namespace test
