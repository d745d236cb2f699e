#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace test {

namespace {

bool run(const std::filesystem::path& folder, const std::string& arguments)
{
    // The folder is ours (a temporary one); quoting keeps its spaces.
    std::string command = "cd '" + folder.string() + "' && openssl " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace

TestCertificates::TestCertificates(const std::filesystem::path& folder)
    : caFile(folder / "test-ca.pem")
    , certificateFile(folder / "server.pem")
    , keyFile(folder / "server-key.pem")
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "server.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n";
    const std::vector<std::string> steps = {
        "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout test-ca-key.pem -out test-ca.pem -days 2"
        " -subj /CN=ZelkAI-test-CA -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign",
        "req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server-key.pem -out server.csr -subj /CN=127.0.0.1",
        "x509 -req -in server.csr -CA test-ca.pem -CAkey test-ca-key.pem -CAcreateserial -out server.pem -days 2"
        " -extfile server.ext",
    };
    for (const auto& step : steps) {
        if (!run(folder, step)) {
            ADD_FAILURE() << "openssl " << step << " failed";
            return;
        }
    }
}

} // namespace test
