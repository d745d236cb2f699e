#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

typedef struct _GSubprocess GSubprocess;

namespace test {

// A gnome-keyring daemon of its own on the session bus that
// DBUS_SESSION_BUS_ADDRESS names, with an unlocked login keyring as the
// default collection, kept in a temporary folder. It takes the bus name over
// from a daemon already there; stopped and its folder removed when it goes.
class TestKeyring {
public:
    TestKeyring();
    ~TestKeyring();
    TestKeyring(const TestKeyring&) = delete;
    TestKeyring& operator=(const TestKeyring&) = delete;

    // Whether the daemon answers with its default collection.
    bool isReady() const { return m_ready; }
    // Locks the default collection, as the desktop does when the session
    // locks, and unlocks it again with the login password, asking nobody.
    bool lock();
    bool unlock();

    // Runs secret-tool on the same bus: its standard output, or none when it failed.
    static std::optional<std::string> secretTool(const std::vector<std::string>& arguments, const std::string& input = "");
    // The object paths of the items secret-tool finds with these attributes.
    static std::vector<std::string> itemPaths(const std::vector<std::string>& attributes);

private:
    std::filesystem::path m_folder;
    GSubprocess* m_daemon = nullptr;
    bool m_ready = false;
};

} // namespace test
