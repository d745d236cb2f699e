#pragma once

#include "builder/ProjectVersions.h"
#include "core/Result.h"
#include "registry/Version.h"

#include <optional>
#include <string>
#include <string_view>

namespace builder {

// A version title without the words that earlier steps back put in front of
// it ("Back to: ", "Restored: ", "Undid: ", "Redid: "), however many there are.
std::string stripVersionPrefix(std::string_view description);

// The word a usage event gives a step back: "undo", "restore" or
// "start_over"; nothing for the other kinds.
std::optional<std::string_view> versionUsageKind(registry::Version::Kind kind);

// The note that tells the agent at its next request that the person went back.
std::string restoredVersionNote(const std::string& description);

// Whether the repository may be put back to `hash`: 40 lower-case hex
// characters naming a commit in the history of HEAD, in a repository whose
// top level is the repository folder itself.
bool isRestorableVersion(const ProjectVersions& versions, const std::string& hash);

// Puts the files of `hash` back in the working tree (the support folders
// stay, other untracked files go), brings legacy manifests up to date and
// commits the result with `info`. The new hash; nothing when the files
// already were as in that version; an error when git refused to put the
// files back or to commit them, and then the working tree is back at the
// last version again. The hash must have passed isRestorableVersion.
core::Result<std::optional<std::string>> restoreProjectVersion(const ProjectVersions& versions, const std::string& hash,
    const registry::Version::Info& info);

} // namespace builder
