#pragma once

#include <filesystem>

namespace core {

// The person's folders, resolved once from the environment.
struct Paths {
    std::filesystem::path home;
    std::filesystem::path configHome; // $XDG_CONFIG_HOME, else ~/.config
    std::filesystem::path dataHome; // Application Support: $XDG_DATA_HOME, else ~/.local/share
    std::filesystem::path cacheHome; // $XDG_CACHE_HOME, else ~/.cache
    std::filesystem::path temporary; // $TMPDIR, else /tmp

    static Paths fromEnvironment();
};

} // namespace core
