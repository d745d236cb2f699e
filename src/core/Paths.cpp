#include "core/Paths.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <pwd.h>
#include <unistd.h>

namespace core {

namespace {

std::filesystem::path fromVariable(const char* name, const std::filesystem::path& fallback)
{
    const char* value = std::getenv(name);
    // XDG: a relative value is invalid and ignored.
    if (value && *value && value[0] == '/')
        return value;
    return fallback;
}

// The entries of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Downloads" and the
// like, a value either "$HOME/…" or an absolute path.
std::map<std::string, std::filesystem::path> userDirectories(const std::filesystem::path& configHome,
    const std::filesystem::path& home)
{
    std::map<std::string, std::filesystem::path> folders;
    std::ifstream file(configHome / "user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        auto equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        auto name = line.substr(0, equals);
        auto value = line.substr(equals + 1);
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
            folders[name] = value.size() == 5 ? home : home / std::filesystem::path(value.substr(6));
        else if (!value.empty() && value[0] == '/')
            folders[name] = value;
    }
    return folders;
}

} // namespace

Paths Paths::fromEnvironment()
{
    Paths paths;
    const char* home = std::getenv("HOME");
    if (home && *home) {
        paths.home = home;
    } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        paths.home = entry->pw_dir;
    } else {
        paths.home = "/";
    }
    paths.configHome = fromVariable("XDG_CONFIG_HOME", paths.home / ".config");
    paths.dataHome = fromVariable("XDG_DATA_HOME", paths.home / ".local" / "share");
    paths.cacheHome = fromVariable("XDG_CACHE_HOME", paths.home / ".cache");
    paths.temporary = fromVariable("TMPDIR", "/tmp");
    auto folders = userDirectories(paths.configHome, paths.home);
    auto folder = [&](const std::string& name, const char* usual) {
        auto found = folders.find("XDG_" + name + "_DIR");
        return found != folders.end() ? found->second : paths.home / usual;
    };
    paths.desktop = folder("DESKTOP", "Desktop");
    paths.downloads = folder("DOWNLOAD", "Downloads");
    paths.documents = folder("DOCUMENTS", "Documents");
    paths.pictures = folder("PICTURES", "Pictures");
    return paths;
}

} // namespace core
