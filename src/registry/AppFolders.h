#pragma once

#include "registry/WindowStyle.h"
#include "registry/ZelkAIApps.h"

#include <filesystem>
#include <string>

namespace registry {

// The folder "experiences" in the data folder: the folders of apps outside
// projects and the project folders.
std::filesystem::path experiencesFolderURL();

// An app's folder: inside its project's folder when a project records one for
// it, else in the experiences folder (the kind's first folder for the kind's
// first app, "trial-" in front in a trial run, or the older folder setting).
// Nothing is created.
std::filesystem::path appFolderURL(const std::string& appId, const ZelkAIApps::Kind& kind);

// `parent` joined with `name` as one entry of it. Stored names and ids are
// not trusted to be plain names: "", ".", ".." and names holding "/" are
// escaped, so the result always lies directly inside `parent`.
std::filesystem::path childFolder(const std::filesystem::path& parent, const std::string& name);

} // namespace registry
