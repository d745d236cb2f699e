#include "builder/ProjectVersions.h"

#include "builder/VersionParts.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/SupportFolder.h"
#include "registry/GitRunner.h"
#include "registry/Projects.h"
#include "registry/Versions.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <glib.h>
#include <string_view>
#include <utility>

namespace builder {

namespace {

constexpr std::string_view kSpacesAndLineBreaks = " \t\r\n";
constexpr std::int64_t kSecondsPerDay = 86'400;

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
    if (auto project = registry::projectOfApp(m_appId))
        return registry::projectFolderURL(*project);
    return m_appFolder;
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
    auto repository = repositoryFolder();
    auto inRepository = m_appFolder.lexically_relative(repository);
    std::string path = inRepository.empty() ? m_appFolder.string() : inRepository.string();
    auto result = runGit({ "--literal-pathspecs", "log", "--no-show-signature", "--format=%ct", "--", path });
    if (!result.has_value())
        return std::nullopt;
    const auto& text = result.value().output;
    if (!g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::nullopt;

    std::vector<std::int64_t> times;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::int64_t seconds = 0;
        auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), seconds);
        if (!line.empty() && error == std::errc() && stop == line.data() + line.size())
            times.push_back(seconds);
    }
    if (times.empty())
        return std::nullopt;

    auto now = std::chrono::duration<double>(core::env().loop().wallNow().time_since_epoch()).count();
    auto age = static_cast<std::int64_t>(std::trunc(now - static_cast<double>(times.front())));
    return VersionFacts { static_cast<std::int64_t>(times.size()), age / kSecondsPerDay };
}

void removeVersionsFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(host::supportFolderURL() / "versions", ignored);
}

} // namespace builder
