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
    // The person's folders as $XDG_CONFIG_HOME/user-dirs.dirs names them, else
    // the usual folder of that name in the home folder.
    std::filesystem::path desktop;
    std::filesystem::path downloads;
    std::filesystem::path documents;
    std::filesystem::path pictures;

    static Paths fromEnvironment();
};

} // namespace core
