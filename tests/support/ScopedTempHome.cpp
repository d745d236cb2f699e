#include "support/ScopedTempHome.h"

#include <cstdlib>
#include <stdexcept>

namespace test {

ScopedTempHome::ScopedTempHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zelkai-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    std::filesystem::create_directories(home());
    setVariable("HOME", home().string());
    setVariable("XDG_CONFIG_HOME", (home() / ".config").string());
    setVariable("XDG_DATA_HOME", (home() / ".local/share").string());
    setVariable("XDG_CACHE_HOME", (home() / ".cache").string());
    setVariable("XDG_STATE_HOME", (home() / ".local/state").string());
}

ScopedTempHome::~ScopedTempHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void ScopedTempHome::setVariable(const std::string& name, const std::optional<std::string>& value)
{
    if (!m_saved.count(name)) {
        const char* old = std::getenv(name.c_str());
        m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

} // namespace test
