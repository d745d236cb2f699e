#pragma once

#include "core/Result.h"

#include <filesystem>

namespace registry {

// Moves a file or folder to the person's Trash (the freedesktop.org home
// trash under the data folder), with its record for restoring it.
core::Result<void> moveToTrash(const std::filesystem::path& item);

} // namespace registry
