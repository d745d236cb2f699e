#include "registry/GitRunner.h"

#include "core/Log.h"
#include "core/Process.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string_view>
#include <thread>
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
        "-c", "tag.gpgsign=false",
        "-c", "protocol.ext.allow=never",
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

// A setting that makes git run a command, and the value that keeps it from
// doing so. A null subsection or name matches any; an empty one, none.
struct CommandSetting {
    const char* section;
    const char* subsection;
    const char* name;
    const char* neutral;
};

constexpr CommandSetting kCommandSettings[] = {
    // Drivers named by .gitattributes: an empty command is no command.
    { "filter", nullptr, "clean", "" },
    { "filter", nullptr, "smudge", "" },
    { "filter", nullptr, "process", "" },
    { "filter", nullptr, "required", "false" },
    { "diff", nullptr, "textconv", "" },
    { "diff", nullptr, "command", "" },
    { "diff", "", "external", "" },
    { "merge", nullptr, "driver", "" },
    // Programs git starts for a person or on the network.
    { "core", "", "pager", "" },
    { "pager", "", nullptr, "false" },
    { "core", "", "editor", ":" },
    { "sequence", "", "editor", ":" },
    { "core", "", "sshcommand", "" },
    { "core", "", "askpass", "" },
    { "core", "", "gitproxy", "none" },
    { "core", "", "alternaterefscommand", "" },
    { "credential", nullptr, "helper", "" },
    { "remote", nullptr, "uploadpack", "" },
    { "remote", nullptr, "receivepack", "" },
    { "submodule", nullptr, "update", "none" },
    // Signing and checking signatures.
    { "gpg", nullptr, "program", "" },
    { "gpg", "ssh", "defaultkeycommand", "" },
    { "log", "", "showsignature", "false" },
    // Commands of other git commands, neutral all the same.
    { "trailer", nullptr, "command", "" },
    { "trailer", nullptr, "cmd", "" },
    { "tar", nullptr, "command", "" },
    { "difftool", nullptr, "cmd", "" },
    { "mergetool", nullptr, "cmd", "" },
    { "guitool", nullptr, "cmd", "" },
    { "man", nullptr, "cmd", "" },
    { "browser", nullptr, "cmd", "" },
    { "interactive", "", "difffilter", "" },
    { "imap", "", "tunnel", "" },
    { "sendemail", nullptr, "smtpserver", "" },
};

std::string lowercased(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char* neutralValue(const std::string& key)
{
    auto first = key.find('.');
    auto last = key.rfind('.');
    if (first == std::string::npos)
        return nullptr;
    std::string section = lowercased(key.substr(0, first));
    std::string name = lowercased(key.substr(last + 1));
    std::string subsection = first == last ? "" : key.substr(first + 1, last - first - 1);
    for (const auto& setting : kCommandSettings) {
        if (section != setting.section)
            continue;
        if (setting.subsection && lowercased(subsection) != setting.subsection)
            continue;
        if (setting.name && name != setting.name)
            continue;
        return setting.neutral;
    }
    return nullptr;
}

} // namespace

std::vector<std::pair<std::string, std::string>> neutralSettings(std::string_view listing)
{
    // "scope\0key\nvalue\0" (or "scope\0key\0" for a key without a value), over and over.
    std::vector<std::pair<std::string, std::string>> overrides;
    size_t at = 0;
    while (at < listing.size()) {
        auto scopeEnd = listing.find('\0', at);
        if (scopeEnd == std::string_view::npos)
            break;
        auto entryEnd = listing.find('\0', scopeEnd + 1);
        if (entryEnd == std::string_view::npos)
            entryEnd = listing.size();
        std::string_view scope = listing.substr(at, scopeEnd - at);
        std::string_view entry = listing.substr(scopeEnd + 1, entryEnd - scopeEnd - 1);
        at = entryEnd + 1;
        // The person's own and the system's settings are theirs to keep;
        // what the repository holds (and the files it includes) is not.
        if (scope != "local" && scope != "worktree")
            continue;
        std::string key(entry.substr(0, entry.find('\n')));
        const char* neutral = neutralValue(key);
        if (!neutral)
            continue;
        bool seen = false;
        for (const auto& [existing, value] : overrides)
            seen = seen || existing == key;
        if (!seen)
            overrides.emplace_back(key, neutral);
    }
    return overrides;
}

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

core::Result<GitOutput> GitRunner::runGit(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
    const std::vector<std::pair<std::string, std::string>>& overrides) const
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
    options.environmentOverrides.emplace("GIT_EDITOR", ":");
    options.environmentOverrides.emplace("GIT_SEQUENCE_EDITOR", ":");
    options.environmentOverrides.emplace("GIT_PAGER", "");
    // Keys and values apart: a driver's name may hold '=' that "-c key=value" would split on.
    options.environmentOverrides.emplace("GIT_CONFIG_COUNT", std::to_string(overrides.size()));
    for (size_t i = 0; i < overrides.size(); ++i) {
        options.environmentOverrides.emplace("GIT_CONFIG_KEY_" + std::to_string(i), overrides[i].first);
        options.environmentOverrides.emplace("GIT_CONFIG_VALUE_" + std::to_string(i), overrides[i].second);
    }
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

std::optional<std::filesystem::path> heldLockFile(const GitOutput& output)
{
    // "fatal: Unable to create '<path>.lock': File exists."
    static constexpr std::string_view kStart = "Unable to create '";
    static constexpr std::string_view kEnd = ".lock': File exists";
    if (output.exitStatus == 0)
        return std::nullopt;
    const auto& text = output.errorOutput;
    auto end = text.find(kEnd);
    if (end == std::string::npos)
        return std::nullopt;
    auto start = text.rfind(kStart, end);
    if (start == std::string::npos)
        return std::filesystem::path();
    start += kStart.size();
    return std::filesystem::path(text.substr(start, end + std::string_view(".lock").size() - start));
}

core::Result<GitOutput> GitRunner::run(const std::vector<std::string>& arguments, const std::filesystem::path& folder) const
{
    // The settings as git will see them, files the repository includes and all.
    ASSIGN_OR_RETURN(auto settings, runGit({ "config", "--list", "--show-scope", "-z" }, folder, {}));
    if (settings.exitStatus != 0) {
        std::string message = "Could not read the git settings of " + folder.string() + ", so git did not run: "
            + settings.errorOutput.substr(0, settings.errorOutput.find('\n'));
        core::logLine("ZelkAI: " + message);
        return core::Error(message);
    }
    auto overrides = neutralSettings(settings.output);
    auto result = runGit(arguments, folder, overrides);
    // Another git (a person's prompt, an editor's status line) holds a lock
    // for a moment: the command runs again as soon as the lock is gone.
    auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (result.has_value()) {
        auto lock = heldLockFile(result.value());
        if (!lock || std::chrono::steady_clock::now() >= deadline)
            break;
        if (lock->is_relative() && !lock->empty())
            lock = folder / *lock;
        std::error_code ec;
        do
            std::this_thread::sleep_for(kLockPoll);
        while (!lock->empty() && std::filesystem::exists(*lock, ec) && std::chrono::steady_clock::now() < deadline);
        result = runGit(arguments, folder, overrides);
    }
    return result;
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

std::vector<std::string> splitNulTerminated(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::optional<std::string> GitRunner::headCommit(const std::filesystem::path& folder) const
{
    auto result = run({ "rev-parse", "HEAD" }, folder);
    if (!result.has_value() || result.value().exitStatus != 0)
        return std::nullopt;
    std::string_view hash = result.value().output;
    while (!hash.empty() && std::isspace(static_cast<unsigned char>(hash.back())))
        hash.remove_suffix(1);
    while (!hash.empty() && std::isspace(static_cast<unsigned char>(hash.front())))
        hash.remove_prefix(1);
    if (hash.size() != 40 || hash.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return std::nullopt;
    return std::string(hash);
}

} // namespace registry
