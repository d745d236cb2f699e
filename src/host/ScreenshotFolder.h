#pragma once

#include <filesystem>

namespace core {
struct Paths;
}

namespace host {

// Where the desktop saves the person's screenshots: Pictures/Screenshots when
// that folder exists (GNOME saves there), else the Desktop. Worked out afresh
// at every call, so a folder made later is followed.
std::filesystem::path screenshotFolder(const core::Paths& paths);

} // namespace host
