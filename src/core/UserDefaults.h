#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace core {

// Key → JSON value, kept in one JSON file and written whole, atomically, on
// every change. Safe to use from any thread.
class UserDefaults {
public:
    // The flag, set from outside the program, that selects the trial-run profile.
    static constexpr const char* kTrialRunKey = "ZelkAITrialRun";

    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();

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

    // Reads the file again (another process may have written it).
    void reload();

private:
    void load();
    void persist();

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::unique_ptr<nlohmann::json> m_values;
};

} // namespace core
