#include "registry/CommandLookup.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/LoopGuard.h"
#include "core/Paths.h"
#include "core/Process.h"
#include "core/WeakPtr.h"

#include <glib.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <vector>

namespace registry {

namespace {

// A caller on the main thread waits less for the login shell.
constexpr std::chrono::milliseconds kMainThreadShellLimit { 3000 };
// How long an answer fetched ahead stands for the shell's.
constexpr std::chrono::seconds kFetchedAnswerLife { 5 };

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// zsh when present, else the person's login shell, else sh.
std::string loginShell()
{
    if (isExecutableFile("/bin/zsh"))
        return "/bin/zsh";
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell
        && isExecutableFile(found->pw_shell))
        return found->pw_shell;
    return "/bin/sh";
}

std::string trimmed(const std::string& text)
{
    const char* space = " \t\n\r\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::optional<std::string> askLoginShell(const std::string& name, std::chrono::milliseconds timeLimit)
{
    auto shell = loginShell();
    core::ProcessOptions options;
    // The name travels as an argument, never as part of the command text.
    options.arguments = { shell, "-lc", "command -v -- \"$1\"", std::filesystem::path(shell).filename().string(), name };
    options.timeLimit = timeLimit;
    auto result = core::runProcess(options);
    if (!result.has_value() || result.value().timedOut)
        return std::nullopt;
    const auto& output = result.value().standardOutput;
    if (!g_utf8_validate(output.data(), static_cast<gssize>(output.size()), nullptr))
        return std::nullopt;
    auto path = trimmed(output);
    if (!isExecutableFile(path))
        return std::nullopt;
    return path;
}

// The tool in one of the fixed folders, checked again at every lookup.
std::optional<std::string> inFixedFolders(const std::string& name, const std::filesystem::path& home)
{
    std::vector<std::string> candidates {
        (home / ".local/bin" / name).string(),
        "/usr/local/bin/" + name,
    };
    if (name == "claude")
        candidates.push_back((home / ".claude/local/claude").string());
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate))
            return candidate;
    return std::nullopt;
}

// The login shell's answers on the main thread, kept until the loop's next
// turn: the handlers of one turn that each ask for the same tool (opening
// the main window asks for claude several times) start one shell between
// them, and the next turn asks the shell again. An answer a worker fetched
// ahead serves in place of a shell for a few seconds.
class TurnShellAnswers {
public:
    explicit TurnShellAnswers(core::Environment& environment)
        : m_loop(environment.loop())
        , m_guard(environment.loop())
    {
    }

    std::optional<std::string> answer(const std::string& name, std::chrono::milliseconds timeLimit)
    {
        if (auto known = m_answers.find(name); known != m_answers.end())
            return known->second;
        std::optional<std::string> path;
        if (auto fetched = m_fetched.find(name);
            fetched != m_fetched.end() && std::chrono::steady_clock::now() - fetched->second.at <= kFetchedAnswerLife)
            path = fetched->second.path;
        else
            path = askLoginShell(name, timeLimit);
        if (m_answers.empty())
            m_loop.post([weak = m_weakFactory.makeWeakPtr()] {
                if (auto* self = weak.get())
                    self->m_answers.clear();
            });
        m_answers.emplace(name, path);
        return path;
    }

    // Asks the shell on a worker, once at a time per name.
    void fetch(const std::string& name, const std::filesystem::path& home, std::function<void()> fetched)
    {
        if (fetched)
            m_waiting[name].push_back(std::move(fetched));
        if (!m_fetching.insert(name).second)
            return;
        // The shell may answer after this object and its loop have gone.
        core::globalQueue(core::QueuePriority::Utility).async([back = m_guard.handle(), weak = m_weakFactory.makeWeakPtr(), name, home] {
            std::optional<std::optional<std::string>> path;
            if (!inFixedFolders(name, home))
                path = askLoginShell(name, kWorkerShellTimeLimit);
            back.post([weak, name, path] {
                auto* self = weak.get();
                if (!self)
                    return;
                self->m_fetching.erase(name);
                // Found in a fixed folder: the lookup finds it there without a shell.
                if (path)
                    self->m_fetched[name] = Fetched { *path, std::chrono::steady_clock::now() };
                auto waiting = std::move(self->m_waiting[name]);
                self->m_waiting.erase(name);
                for (auto& done : waiting)
                    done();
            });
        });
    }

private:
    struct Fetched {
        std::optional<std::string> path;
        std::chrono::steady_clock::time_point at;
    };

    core::EventLoop& m_loop;
    core::LoopGuard m_guard;
    std::map<std::string, std::optional<std::string>> m_answers;
    std::map<std::string, Fetched> m_fetched;
    std::set<std::string> m_fetching;
    std::map<std::string, std::vector<std::function<void()>>> m_waiting;
    core::WeakPtrFactory<TurnShellAnswers> m_weakFactory { this };
};

} // namespace

bool isCommandName(std::string_view name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
            || c == '+' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

std::optional<std::string> lookUpCommand(const std::string& name, const std::filesystem::path& home,
    std::chrono::milliseconds shellTimeLimit)
{
    if (!isCommandName(name))
        return std::nullopt;
    if (auto path = inFixedFolders(name, home))
        return path;
    return askLoginShell(name, shellTimeLimit);
}

std::optional<std::string> findCommandPath(const std::string& name)
{
    auto& environment = core::env();
    if (!environment.loop().isMainThread())
        return lookUpCommand(name, environment.paths().home, kWorkerShellTimeLimit);
    if (!isCommandName(name))
        return std::nullopt;
    if (auto path = inFixedFolders(name, environment.paths().home))
        return path;
    return environment.shared<TurnShellAnswers>().answer(name, kMainThreadShellLimit);
}

void findCommandPath(const std::string& name, std::function<void(std::optional<std::string>)> completion)
{
    auto& environment = core::env();
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(environment.loop(), [name, home = environment.paths().home] { return lookUpCommand(name, home, kWorkerShellTimeLimit); },
            std::move(completion));
}

void prefetchCommandPath(const std::string& name, std::function<void()> fetched)
{
    auto& environment = core::env();
    if (isCommandName(name))
        environment.shared<TurnShellAnswers>().fetch(name, environment.paths().home, std::move(fetched));
    else if (fetched)
        environment.loop().post(std::move(fetched));
}

} // namespace registry
