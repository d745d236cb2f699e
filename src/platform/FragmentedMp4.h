#pragma once

#include <cstdint>
#include <filesystem>

namespace platform {

// An MPEG-4 file written in fragments (a moov, then moof and mdat pairs) as
// a capture writes it, read box by box without loading it.
class FragmentedMp4 {
public:
    // How much of the file's start a player can read: through the last whole
    // fragment, or the header alone. 0 when the file has no whole header or
    // can't be read.
    static std::uintmax_t playableLength(const std::filesystem::path& file);
    // Cuts what follows the playable start (a fragment the writer didn't
    // finish); whether the file now holds a playable start.
    static bool cutToPlayable(const std::filesystem::path& file);
};

} // namespace platform
