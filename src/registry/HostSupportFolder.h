#pragma once

#include "core/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace registry {

// The ".support" folder where the host keeps its own files of an app or a
// project folder, made when missing. It must be a real folder of that folder:
// a link (to a folder elsewhere) or a file in its place is refused with a log
// line, and the host then writes nothing there.
std::optional<std::filesystem::path> hostSupportFolder(const std::filesystem::path& folder);

// The same folder by the same rule, but never made: nothing when it is missing.
std::optional<std::filesystem::path> existingHostSupportFolder(const std::filesystem::path& folder);

// The one way the host writes a file of its own under ".support":
// `relative` (such as "screenshots/1.png") names it inside the support folder
// of `folder`. The support folder and every folder on the way are made when
// missing and must be real folders (a link in the place of one is refused,
// and is never followed even when it appears meanwhile); the file is written
// under a temporary name beside it and renamed over whatever has the name,
// so a reader sees the old or the new file, and a link there is replaced,
// not followed. A relative path that is empty, absolute, or steps out with
// ".." is refused. Answers the written file's path.
core::Result<std::filesystem::path> writeHostSupportFile(const std::filesystem::path& folder,
    const std::filesystem::path& relative, std::string_view contents);
// The same with the bytes of the regular file `source`.
core::Result<std::filesystem::path> copyToHostSupportFile(const std::filesystem::path& folder,
    const std::filesystem::path& relative, const std::filesystem::path& source);

// For a writer that makes its files by path itself (a recorder, an
// encoder): the folder `relative` under ".support" (such as "recordings"),
// made by the same rule as writeHostSupportFile, each step a real folder;
// nothing, with a log line, when one is a link or no folder.
std::optional<std::filesystem::path> hostSupportSubfolder(const std::filesystem::path& folder, const std::filesystem::path& relative);
// The same for the file `relative` (such as "exports/clip.mp4"): its folders
// made and checked, and a link that has its name removed, so that the writer
// makes a file of its own there instead of following the link.
std::optional<std::filesystem::path> hostSupportFilePath(const std::filesystem::path& folder, const std::filesystem::path& relative);

// The names in a folder under ".support" (such as "screenshots"), by the same
// rule: empty when a folder on the way is missing, a link or not a folder.
std::vector<std::string> hostSupportFolderNames(const std::filesystem::path& folder, const std::filesystem::path& relative);

// The size of the regular file `relative` (such as "recordings/1.mp4"),
// reached by the same rule and opened without following a link in its
// place; none when it is missing, a link or no regular file. Nothing is made.
std::optional<std::uintmax_t> hostSupportFileSize(const std::filesystem::path& folder, const std::filesystem::path& relative);

// Removes an entry under ".support" and all it holds (a link there goes, not
// what it points at); nothing happens when the support folder itself is
// missing, a link or not a folder.
void removeHostSupportItem(const std::filesystem::path& folder, const std::filesystem::path& relative);

} // namespace registry
