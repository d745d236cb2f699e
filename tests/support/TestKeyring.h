#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GSubprocess GSubprocess;

namespace test {

// A gnome-keyring daemon of its own on the session bus that
// DBUS_SESSION_BUS_ADDRESS names, with an unlocked login keyring as the
// default collection, kept in a temporary folder. It takes the bus name over
// from a daemon already there; stopped and its folder removed when it goes.
class TestKeyring {
public:
    // `prompter`: the bus name of a prompter that answers the daemon's
    // prompts (an unlock's password); without one no prompt can be shown.
    explicit TestKeyring(const std::string& prompter = "");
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

    // Answers the desktop's own prompt to unlock the login keyring as the
    // person would, each time it shows, until it goes: types the password
    // (the daemon's is "test") and Return, or Escape when none is given.
    class PromptAnswerer {
    public:
        explicit PromptAnswerer(std::optional<std::string> password);
        ~PromptAnswerer();
        PromptAnswerer(const PromptAnswerer&) = delete;
        PromptAnswerer& operator=(const PromptAnswerer&) = delete;
        int answered() const { return m_answered; }

    private:
        std::atomic<bool> m_stop { false };
        std::atomic<int> m_answered { 0 };
        std::thread m_thread;
    };

private:
    std::filesystem::path m_folder;
    GSubprocess* m_daemon = nullptr;
    bool m_ready = false;
};

} // namespace test
