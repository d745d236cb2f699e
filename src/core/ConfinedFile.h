#pragma once

#include "core/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace core {

// Files of a folder that something outside controls (an app folder), opened
// so that nothing outside the folder is reached: the path is resolved beneath
// the folder, and a link may point anywhere inside it but never out of it.
// The open never waits (a pipe or a device does not block it) and only a
// regular file is accepted.

// What the host reads of an app folder in one piece, at most.
inline constexpr std::uint64_t kManifestSizeLimit = 1024 * 1024;
inline constexpr std::uint64_t kAppTextSizeLimit = 8 * 1024 * 1024;

class ConfinedFile {
public:
    ConfinedFile() = default;
    ConfinedFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) { }
    ConfinedFile(ConfinedFile&& other) noexcept;
    ConfinedFile& operator=(ConfinedFile&& other) noexcept;
    ConfinedFile(const ConfinedFile&) = delete;
    ConfinedFile& operator=(const ConfinedFile&) = delete;
    ~ConfinedFile();

    int fd() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    // Hands the descriptor over; the object no longer closes it.
    int release();

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

Result<ConfinedFile> openConfinedFile(const std::filesystem::path& folder, const std::filesystem::path& relative);

// The whole file when it holds at most `limit` bytes; a larger one is refused.
Result<std::string> readConfinedFile(const std::filesystem::path& folder, const std::filesystem::path& relative,
    std::uint64_t limit);

// A folder inside `folder` by the same rule, for listing; its descriptor, or
// an error when it is missing, not a folder, or outside.
Result<ConfinedFile> openConfinedFolder(const std::filesystem::path& folder, const std::filesystem::path& relative);

} // namespace core
