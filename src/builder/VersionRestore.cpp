#include "builder/VersionRestore.h"

#include "builder/RunEnding.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "registry/AppFolderScan.h"

#include <array>
#include <system_error>

namespace builder {

namespace {

using Kind = registry::Version::Kind;

constexpr std::array<std::string_view, 4> kVersionPrefixes = { "Back to: ", "Restored: ", "Undid: ", "Redid: " };
constexpr size_t kHashLength = 40;

bool isFullHash(std::string_view text)
{
    return text.size() == kHashLength && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::filesystem::path canonicalOrSame(const std::filesystem::path& path)
{
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    return ec ? path : canonical;
}

// Whether git's working tree here is the repository folder itself, not one
// that the repository's settings point elsewhere.
bool isOwnRepository(const ProjectVersions& versions)
{
    auto result = versions.runGit({ "rev-parse", "--show-toplevel" });
    if (!result.has_value() || result.value().exitStatus != 0)
        return false;
    auto top = result.value().output;
    while (!top.empty() && (top.back() == '\n' || top.back() == '\r'))
        top.pop_back();
    return !top.empty() && canonicalOrSame(top) == canonicalOrSame(versions.repositoryFolder());
}

} // namespace

std::string stripVersionPrefix(std::string_view description)
{
    for (size_t i = 0; i < kVersionPrefixes.size();) {
        if (description.starts_with(kVersionPrefixes[i])) {
            description.remove_prefix(kVersionPrefixes[i].size());
            i = 0;
        } else {
            ++i;
        }
    }
    return std::string(description);
}

std::optional<std::string_view> versionUsageKind(Kind kind)
{
    switch (kind) {
    case Kind::Undo:
        return "undo";
    case Kind::Restore:
        return "restore";
    case Kind::StartOver:
        return "start_over";
    case Kind::Change:
    case Kind::Redo:
    case Kind::Initial:
    case Kind::Design:
        break;
    }
    return std::nullopt;
}

std::string restoredVersionNote(const std::string& description)
{
    return "(Note from " + core::Identity::shared().appDisplayName() + ": the person went back to an earlier version ("
        + description + "); the files are as they were then.)";
}

bool isRestorableVersion(const ProjectVersions& versions, const std::string& hash)
{
    if (!isFullHash(hash)) {
        core::logLine("ZelkAI: refused to go back to \"" + hash.substr(0, 80) + "\": not a full commit hash");
        return false;
    }
    if (!isOwnRepository(versions)) {
        core::logLine("ZelkAI: refused to go back in " + versions.repositoryFolder().string()
            + ": its working tree is not that folder");
        return false;
    }
    auto ancestor = versions.runGit({ "merge-base", "--is-ancestor", hash, "HEAD" });
    if (!ancestor.has_value() || ancestor.value().exitStatus != 0) {
        core::logLine("ZelkAI: refused to go back to " + hash + ": no version of " + versions.repositoryFolder().string());
        return false;
    }
    return true;
}

core::Result<std::optional<std::string>> restoreProjectVersion(const ProjectVersions& versions, const std::string& hash,
    const registry::Version::Info& info)
{
    // A version's files that could not be put back would read as "already like that".
    auto restored = versions.runGit({ "restore", "--source=" + hash, "--staged", "--worktree", "--", "." });
    if (!restored.has_value() || restored.value().exitStatus != 0) {
        discardChanges(versions);
        return gitFailure("The version's files could not be put back", restored);
    }
    // What this says is not looked at: whatever ends up staged is committed.
    std::vector<std::string> clean { "clean", "-q", "-fd" };
    auto keep = registry::cleanExclusionArgs();
    clean.insert(clean.end(), keep.begin(), keep.end());
    static_cast<void>(versions.runGit(clean));
    registry::listAppFolders(versions.repositoryFolder());
    auto committed = versions.commitChange(info);
    // Files nothing records as a version would stand for one in the app's window.
    if (!committed.has_value())
        discardChanges(versions);
    return committed;
}

} // namespace builder
