#pragma once

#include "core/ConfinedFile.h"
#include "core/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// What the app scheme serves a page from its folder.

// Served files are streamed; one larger than this is refused.
inline constexpr std::uint64_t kServedFileSizeLimit = std::uint64_t(1) << 30;

// The file an address path names in `folder` ("/" and "" are index.html):
// a regular file of the folder by the confined rule, within the size limit,
// and not private to the host. Where it really lies decides, so a link
// inside the folder is no way round the private files.
core::Result<core::ConfinedFile> openServedAppFile(const std::filesystem::path& folder, const std::string& addressPath);

// A version repository (".git" anywhere) and the host's own run files in the
// support folder: the test server's "mcp.json" with its token, the agent's
// session files and note, and temporary files of a write in progress.
bool isPrivateAppPath(const std::filesystem::path& relative);

} // namespace platform
