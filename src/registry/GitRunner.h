#pragma once

#include "core/Result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace registry {

inline constexpr const char* kGitExecutable = "/usr/bin/git";

// "-c user.name=Zelk -c user.email=…": the identity every git command of the
// program commits under, placed before its own arguments.
const std::vector<std::string>& gitIdentityArgs();

struct GitOutput {
    int32_t exitStatus = -1; // -1 when ended by a signal or the time limit
    std::string output;
    std::string errorOutput;
};

// Runs git in a version repository. Agents write into these folders, so a run
// never starts the repository's hooks, fsmonitor or signing program, nor any
// command its own settings name (filters, diff and merge drivers, pagers,
// editors, helpers), never waits for a password, reads nothing and ends at a
// time limit. Git looks for the repository in the given folder only, never in
// the folders above it.
class GitRunner {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeLimit { std::chrono::seconds(60) };
    // How long a command waits for a lock another git holds (the index's,
    // a ref's) before it gives up, and how often it looks whether it is gone.
    static constexpr std::chrono::milliseconds kLockWait { 2000 };
    static constexpr std::chrono::milliseconds kLockPoll { 5 };

    explicit GitRunner(std::filesystem::path executable = kGitExecutable,
        std::chrono::milliseconds timeLimit = kDefaultTimeLimit);

    // Fails when git could not be started, or could not read the repository's
    // settings (it then never runs the command). A command that finds a lock
    // held by another git runs again once it is free, for up to kLockWait.
    core::Result<GitOutput> run(const std::vector<std::string>& arguments, const std::filesystem::path& folder) const;
    // The 40-character hash of the commit the repository in `folder` is at;
    // nothing without a commit, outside a repository or when git cannot start.
    std::optional<std::string> headCommit(const std::filesystem::path& folder) const;
    // Git's exit status, or -1 when it could not be started or did not end in time.
    int32_t runQuietly(const std::vector<std::string>& arguments, const std::filesystem::path& folder) const;

private:
    core::Result<GitOutput> runGit(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
        const std::vector<std::pair<std::string, std::string>>& overrides) const;

    std::filesystem::path m_executable;
    std::chrono::milliseconds m_timeLimit;
};

// From `git config --list --show-scope -z`: each command-running setting of the
// repository (its local and worktree settings, included files too) with the
// value that neutralises it.
std::vector<std::pair<std::string, std::string>> neutralSettings(std::string_view listing);

// The lock file another git held when the command failed on it ("Unable to
// create '….lock': File exists"); an empty path when git named none. Nothing
// for any other outcome.
std::optional<std::filesystem::path> heldLockFile(const GitOutput& output);

// The entries of git's -z output (NUL-terminated), empty ones left out.
std::vector<std::string> splitNulTerminated(const std::string& text);

// GitRunner().runQuietly: the one quiet git of the program.
int32_t runGitQuietly(const std::vector<std::string>& arguments, const std::filesystem::path& folder);

} // namespace registry
