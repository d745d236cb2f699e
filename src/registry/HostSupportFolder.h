#pragma once

#include <filesystem>
#include <optional>

namespace registry {

// The ".support" folder where the host keeps its own files of an app or a
// project folder, made when missing. It must be a real folder of that folder:
// a link (to a folder elsewhere) or a file in its place is refused with a log
// line, and the host then writes nothing there.
std::optional<std::filesystem::path> hostSupportFolder(const std::filesystem::path& folder);

// The same folder by the same rule, but never made: nothing when it is missing.
std::optional<std::filesystem::path> existingHostSupportFolder(const std::filesystem::path& folder);

} // namespace registry
