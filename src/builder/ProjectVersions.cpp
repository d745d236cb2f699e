#include "builder/ProjectVersions.h"

#include "builder/VersionParts.h"
#include "host/SupportFolder.h"
#include "registry/GitRunner.h"
#include "registry/VersionFacts.h"
#include "registry/Versions.h"

#include <string_view>
#include <utility>

namespace builder {

namespace {

constexpr std::string_view kSpacesAndLineBreaks = " \t\r\n";

std::string_view trimmed(std::string_view text)
{
    auto first = text.find_first_not_of(kSpacesAndLineBreaks);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(kSpacesAndLineBreaks);
    return text.substr(first, last - first + 1);
}

// What git said about its failure, for the one sentence of an error.
std::string failureDetail(const registry::GitOutput& output)
{
    if (auto lock = registry::heldLockFile(output))
        return "another program kept the project's git busy" + (lock->empty() ? std::string() : " (" + lock->filename().string() + " stayed taken)");
    auto text = trimmed(output.errorOutput);
    auto lineEnd = text.find('\n');
    if (lineEnd != std::string_view::npos)
        text = trimmed(text.substr(0, lineEnd));
    if (!text.empty())
        return std::string(text);
    return "git ended with status " + std::to_string(output.exitStatus);
}

} // namespace

core::Error gitFailure(const std::string& what, const core::Result<registry::GitOutput>& result)
{
    if (!result.has_value())
        return core::Error(what + ": " + result.error().message());
    return core::Error(what + ": " + failureDetail(result.value()));
}

ProjectVersions::ProjectVersions(std::string appId, std::filesystem::path appFolder, registry::GitRunner git)
    : m_appId(std::move(appId))
    , m_appFolder(std::move(appFolder))
    , m_git(std::move(git))
{
}

std::filesystem::path ProjectVersions::repositoryFolder() const
{
    return registry::appRepositoryFolder(m_appId, m_appFolder);
}

core::Result<registry::GitOutput> ProjectVersions::runGit(const std::vector<std::string>& arguments) const
{
    return m_git.run(arguments, repositoryFolder());
}

std::optional<std::string> ProjectVersions::headCommit() const
{
    return m_git.headCommit(repositoryFolder());
}

bool ProjectVersions::projectHasChanges() const
{
    auto result = runGit({ "status", "--porcelain" });
    if (!result.has_value() || result.value().exitStatus != 0)
        return true;
    return !trimmed(result.value().output).empty();
}

std::vector<std::string> ProjectVersions::stagedPaths() const
{
    // NUL-separated names come unquoted, whatever their characters; without
    // rename pairing a moved feature lists its old paths too.
    auto result = runGit({ "diff", "--cached", "--name-only", "--no-renames", "-z" });
    if (!result.has_value())
        return {};
    return registry::splitNulTerminated(result.value().output);
}

core::Result<std::optional<std::string>> ProjectVersions::commitChange(registry::Version::Info info) const
{
    auto before = headCommit();

    auto add = runGit({ "add", "-A" });
    if (!add.has_value() || add.value().exitStatus != 0)
        return gitFailure("The change could not be staged", add);

    auto staged = runGit({ "diff", "--cached", "--quiet" });
    if (staged.has_value() && staged.value().exitStatus == 0)
        return std::optional<std::string>();
    if (!staged.has_value() || staged.value().exitStatus != 1)
        return gitFailure("The staged change could not be read", staged);

    auto paths = stagedPaths();
    VersionParts parts(*this);
    info.parts = parts.changedParts(paths);
    info.pieces = parts.changedPieces(paths);

    auto commit = runGit({ "commit", "-q", "-m", registry::versionMessage(info) });
    if (!commit.has_value() || commit.value().exitStatus != 0)
        return gitFailure("The change could not be committed", commit);

    auto after = headCommit();
    if (!after || after == before)
        return core::Error("The change was committed but the repository did not move to a new version.");
    return std::optional<std::string>(std::move(*after));
}

std::optional<VersionFacts> ProjectVersions::daysSinceAppChange() const
{
    return registry::daysSinceAppChange(m_appId, m_appFolder, m_git);
}

void removeVersionsFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(host::supportFolderURL() / "versions", ignored);
}

} // namespace builder
