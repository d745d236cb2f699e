#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace test {

// A fresh HOME with its XDG folders for one test; restores the environment after.
class ScopedTempHome {
public:
    ScopedTempHome();
    ~ScopedTempHome();
    ScopedTempHome(const ScopedTempHome&) = delete;
    ScopedTempHome& operator=(const ScopedTempHome&) = delete;

    const std::filesystem::path& path() const { return m_root; }
    std::filesystem::path home() const { return m_root / "home"; }

    // Sets a variable for the rest of the test.
    void setVariable(const std::string& name, const std::optional<std::string>& value);

private:
    std::filesystem::path m_root;
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace test
