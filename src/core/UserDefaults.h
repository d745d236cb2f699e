#pragma once

#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace core {

class EventLoop;

// Key → JSON value, kept in one JSON file. The changes of one turn of the loop
// are written together, whole and atomically, by the settings writer thread
// once the turn is over; flush() writes them at once. Making another reader
// of a file, or reading it again, waits for the writes asked so far. Safe to
// use from any thread.
class UserDefaults {
public:
    // The flag, set from outside the program, that selects the trial-run profile.
    static constexpr const char* kTrialRunKey = "ZelkAITrialRun";

    UserDefaults(EventLoop& loop, std::filesystem::path file);
    ~UserDefaults(); // flushes
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The file for a bundle identifier under the config folder.
    static std::filesystem::path fileFor(const std::filesystem::path& configHome, const std::string& bundleIdentifier);

    const std::filesystem::path& file() const { return m_file; }

    bool has(const std::string& key) const;
    // The stored value, or null.
    nlohmann::json value(const std::string& key) const;
    void set(const std::string& key, const nlohmann::json& value);
    void remove(const std::string& key);

    std::optional<std::string> string(const std::string& key) const;
    // A boolean, or a number other than 0; false otherwise.
    bool boolean(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;

    // The trial-run flag and the key twin it selects: `key` + ".trial" in a trial run.
    bool isTrialRun() const;
    std::string profileKey(const std::string& key) const;

    // Writes the changes not yet on disk now (at quit, before the loop stops).
    void flush();

    // Reads the file again (another process may have written it); changes not
    // yet written are dropped.
    void reload();

private:
    void load();
    // With m_mutex held: a change to write once the turn is over.
    void changed();
    // Waits until the writer thread has written what it was given.
    static void waitForWrites();

    EventLoop& m_loop;
    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::unique_ptr<nlohmann::json> m_values;
    bool m_dirty = false;
    bool m_flushPosted = false;
    // Held across a whole write, so that writes land in the order of their contents.
    std::mutex m_writeMutex;
    WeakPtrFactory<UserDefaults> m_weakFactory { this };
};

} // namespace core
