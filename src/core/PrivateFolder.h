#pragma once

#include "core/Result.h"

#include <filesystem>

namespace core {

enum class CreateFolder {
    No,
    Yes,
};

// A folder only its owner may enter, for files that must stay private inside
// a folder other users share (the temporary folder). It is the person's own
// folder, not a link to one; a folder of theirs that others may read or
// enter is closed to them again. `CreateFolder::Yes` makes a missing one with
// mode 0700; otherwise a missing one is an error like the others.
Result<void> checkPrivateFolder(const std::filesystem::path& folder, CreateFolder create);

// Makes a new empty file that only its owner may read or write, failing when
// anything (a link included) is already at that path.
Result<void> createPrivateFile(const std::filesystem::path& file);

} // namespace core
