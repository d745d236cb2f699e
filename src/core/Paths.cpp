#include "core/Paths.h"

#include <cstdlib>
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
}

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
    return paths;
}

} // namespace core
