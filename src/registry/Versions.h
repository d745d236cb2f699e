#pragma once

#include "registry/Version.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace registry {

// The label of the trailer that names the version a version undoes.
inline constexpr std::string_view kUndoesLabel = "Undoes: ";

// The log format of one version record: fields split by 0x1F, records ended by 0x1E.
inline constexpr const char* kVersionLogFormat = "--format=%H%x1f%T%x1f%P%x1f%ct%x1f%B%x1e";

// The commit message of a version: its description, an empty line and its trailers.
std::string versionMessage(const Version::Info& info);

// The versions of the repository in `repositoryFolder` (the project's folder for an
// app of a project, else the app's folder), newest first. Empty when the folder is
// no repository, has no commits or git fails.
std::vector<Version> appVersions(const std::filesystem::path& repositoryFolder);

// One log record: hash, tree, parents, commit time and body. Nothing when malformed.
std::optional<Version> parseVersionRecord(std::string_view record);

Version makeVersion(const std::string& hash, const std::string& tree, std::string_view parents,
    std::string_view commitTime, std::string_view body);

} // namespace registry
