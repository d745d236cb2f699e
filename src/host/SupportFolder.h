#pragma once

#include <filesystem>

namespace host {

// The builder's support folder: ".support" of the current app's project
// folder when the app belongs to a project, else of the app's own folder.
// Nothing is created.
std::filesystem::path supportFolderURL();

} // namespace host
