#include "registry/GitRunner.h"

#include "core/Process.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace registry {

namespace {

const std::vector<std::string>& hardeningArgs()
{
    static const std::vector<std::string> args {
        "-c", "core.hooksPath=/dev/null",
        "-c", "core.fsmonitor=false",
        "-c", "commit.gpgsign=false",
    };
    return args;
}

// The program's environment without the variables that would point git at
// another repository, index or object store than the folder's own.
std::map<std::string, std::string> environmentForGit()
{
    static constexpr std::array<std::string_view, 5> kRepositoryVariables {
        "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_COMMON_DIR",
    };
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view item = *entry;
        auto equals = item.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto name = item.substr(0, equals);
        if (std::find(kRepositoryVariables.begin(), kRepositoryVariables.end(), name) == kRepositoryVariables.end())
            environment.emplace(name, item.substr(equals + 1));
    }
    return environment;
}

} // namespace

const std::vector<std::string>& gitIdentityArgs()
{
    static const std::vector<std::string> args { "-c", "user.name=Zelk", "-c", "user.email=zelk@localhost" };
    return args;
}

GitRunner::GitRunner(std::filesystem::path executable, std::chrono::milliseconds timeLimit)
    : m_executable(std::move(executable))
    , m_timeLimit(timeLimit)
{
}

core::Result<GitOutput> GitRunner::run(const std::vector<std::string>& arguments, const std::filesystem::path& folder) const
{
    core::ProcessOptions options;
    options.arguments.push_back(m_executable.string());
    const auto& identity = gitIdentityArgs();
    options.arguments.insert(options.arguments.end(), identity.begin(), identity.end());
    options.arguments.insert(options.arguments.end(), hardeningArgs().begin(), hardeningArgs().end());
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.workingDirectory = folder;
    options.timeLimit = m_timeLimit;
    options.environment = environmentForGit();
    options.environmentOverrides.emplace("GIT_TERMINAL_PROMPT", "0");
    std::error_code ec;
    auto absolute = std::filesystem::absolute(folder, ec);
    if (!ec && absolute.has_parent_path() && absolute.parent_path() != absolute)
        options.environmentOverrides.emplace("GIT_CEILING_DIRECTORIES", absolute.parent_path().string());

    auto result = core::runProcess(options);
    if (!result.has_value())
        return result.error();
    auto& process = result.value();
    GitOutput output;
    output.exitStatus = process.timedOut ? -1 : process.exitCode;
    output.output = std::move(process.standardOutput);
    output.errorOutput = std::move(process.standardError);
    return output;
}

int32_t GitRunner::runQuietly(const std::vector<std::string>& arguments, const std::filesystem::path& folder) const
{
    auto result = run(arguments, folder);
    return result.has_value() ? result.value().exitStatus : -1;
}

int32_t runGitQuietly(const std::vector<std::string>& arguments, const std::filesystem::path& folder)
{
    return GitRunner().runQuietly(arguments, folder);
}

} // namespace registry
