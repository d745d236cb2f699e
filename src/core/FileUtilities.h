#pragma once

#include "core/EventLoop.h"
#include "core/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {

Result<std::string> readTextFile(const std::filesystem::path& path);
// Writes through a temporary file in the same folder, fsyncs it and renames it
// over the target, so readers see the old or the new content, never a mix.
// The new file gets `permissions`, less what the umask takes away.
Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
    std::filesystem::perms permissions = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write
        | std::filesystem::perms::group_read | std::filesystem::perms::others_read);
// Removes the temporary files that writeFileAtomically left for `path` in
// processes that died mid-write (their process is gone).
void removeStaleTemporaryFiles(const std::filesystem::path& path);
// When the file at `path` was made, when its file system keeps that.
std::optional<WallTime> fileBirthTime(const std::filesystem::path& path);

} // namespace core
