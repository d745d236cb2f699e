#pragma once

#include "core/Base64.h"
#include "core/HttpEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test {

inline std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeAll(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// An Ed25519 key pair made with the openssl command; it signs files the way
// the maker does.
class CatalogSigner {
public:
    CatalogSigner()
    {
        char pattern[] = "/tmp/zelkai-signer-XXXXXX";
        m_folder = mkdtemp(pattern);
        run("openssl genpkey -algorithm ed25519 -out key.pem");
        run("openssl pkey -in key.pem -pubout -outform DER -out public.der");
        auto der = readAll(m_folder / "public.der");
        publicKey = core::encodeBase64(der.substr(der.size() - 32));
    }
    ~CatalogSigner() { std::filesystem::remove_all(m_folder); }

    // The base64 signature text, with a trailing line break as a file would have.
    std::string sign(const std::string& bytes) const
    {
        writeAll(m_folder / "file", bytes);
        run("openssl pkeyutl -sign -rawin -inkey key.pem -in file -out file.sig");
        return core::encodeBase64(readAll(m_folder / "file.sig")) + "\n";
    }

    // Puts a signed file into the data folder's cache, as a download would.
    // As after the launch's first transfer, the module that checks
    // signatures is loaded: the first access reads the cache at once.
    void writeCache(const std::filesystem::path& dataFolder, const std::string& bytes,
        const std::string& name = "catalog-release.json") const
    {
        EXPECT_TRUE(core::httpEngine().has_value());
        std::filesystem::create_directories(dataFolder);
        writeAll(dataFolder / name, bytes);
        writeAll(dataFolder / (name + ".sig"), sign(bytes));
    }

    std::string publicKey;

private:
    void run(const std::string& command) const
    {
        auto line = "cd '" + m_folder.string() + "' && " + command + " 2>/dev/null";
        ASSERT_EQ(std::system(line.c_str()), 0) << command;
    }
    std::filesystem::path m_folder;
};

} // namespace test
