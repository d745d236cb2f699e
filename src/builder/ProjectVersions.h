#pragma once

#include "core/Result.h"
#include "registry/GitRunner.h"
#include "registry/Version.h"
#include "registry/VersionFacts.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace builder {

using VersionFacts = registry::VersionFacts;

// The builder's git: every command runs in the app's version repository,
// the folder of the project that holds the app, else the app's own folder.
// Each call blocks until git has exited.
class ProjectVersions {
public:
    ProjectVersions(std::string appId, std::filesystem::path appFolder, registry::GitRunner git = registry::GitRunner());

    const std::string& appId() const { return m_appId; }
    const std::filesystem::path& appFolder() const { return m_appFolder; }
    std::filesystem::path repositoryFolder() const;

    // Fails only when git could not be started.
    core::Result<registry::GitOutput> runGit(const std::vector<std::string>& arguments) const;

    // The 40-character hash of the commit the repository is at; nothing
    // without a commit, outside a repository or when git cannot start.
    std::optional<std::string> headCommit() const;
    // Whether the working tree differs from the last commit, ignored files
    // aside. True as well when git cannot tell.
    bool projectHasChanges() const;
    // Commits the whole working tree as a new version whose parts and
    // pieces are those of the staged change (the Info's own are replaced).
    // The new hash; nothing when nothing was left to commit; an error when
    // git refused to stage or commit, and the repository stays at its version.
    core::Result<std::optional<std::string>> commitChange(registry::Version::Info info) const;
    // The staged paths relative to the repository folder, as git stores them.
    std::vector<std::string> stagedPaths() const;

    // The versions that touched the app's folder; nothing when there are none
    // or git cannot tell.
    std::optional<VersionFacts> daysSinceAppChange() const;

private:
    std::string m_appId;
    std::filesystem::path m_appFolder;
    registry::GitRunner m_git;
};

// "<what>: <git's reason>", the reason being its first error line, or that
// another program kept the repository's lock.
core::Error gitFailure(const std::string& what, const core::Result<registry::GitOutput>& result);

// Removes "versions" from the current app's support folder; nothing
// happens when it is missing or cannot be removed.
void removeVersionsFolder();

} // namespace builder
