#include "core/OwnedProcesses.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace core {

namespace {

// An environment larger than this is no child of ours (the kernel caps one exec's at a quarter of the stack).
constexpr size_t kEnvironmentLimit = 4 * 1024 * 1024;
// Each round catches what the processes of the last one started before they died.
constexpr int kRounds = 16;

// This run of the program: its pid and random bytes, so that a later run
// with the same pid, or another copy, never takes our marks for its own.
const std::string& runToken()
{
    static const std::string token = [] {
        unsigned char bytes[8] = {};
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
            for (auto& byte : bytes)
                byte = static_cast<unsigned char>(std::rand());
        std::string text = std::to_string(::getpid()) + "-";
        for (auto byte : bytes) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            text += pair;
        }
        return text;
    }();
    return token;
}

std::string entryFor(const std::string& owner)
{
    return std::string(OwnedProcesses::kVariable) + "=" + OwnedProcesses::markFor(owner);
}

// The environment the process was started with, NUL-separated; empty when
// it can't be read (another user's, or a zombie's).
std::string environmentOf(int pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/environ";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[65536];
    while (text.size() < kEnvironmentLimit) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// Whether one of the environment's entries is in `entries` (whole) or, for
// `prefix`, begins with it.
bool carriesMark(std::string_view environment, const std::vector<std::string>& entries, std::string_view prefix)
{
    while (!environment.empty()) {
        auto end = environment.find('\0');
        auto entry = environment.substr(0, end);
        if (!prefix.empty() && entry.starts_with(prefix))
            return true;
        for (const auto& wanted : entries)
            if (entry == wanted)
                return true;
        if (end == std::string_view::npos)
            break;
        environment.remove_prefix(end + 1);
    }
    return false;
}

// Calls `found` with each living marked process, held by a pidfd so that
// its number can't go to another process in between; the pidfd is closed after.
void forEachMarked(const std::vector<std::string>& entries, std::string_view prefix, const std::function<void(int pid, int pidfd)>& found)
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    int self = ::getpid();
    while (auto* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self)
            continue;
        int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (pidfd < 0)
            continue;
        if (carriesMark(environmentOf(static_cast<int>(pid)), entries, prefix))
            found(static_cast<int>(pid), pidfd);
        ::close(pidfd);
    }
    ::closedir(proc);
}

int endMarked(const std::vector<std::string>& entries, std::string_view prefix)
{
    // A process signalled in one round may not have died by the next: it is
    // signalled again but counted once.
    std::set<int> ended;
    for (int round = 0; round < kRounds; ++round) {
        int killed = 0;
        forEachMarked(entries, prefix, [&killed, &ended](int pid, int pidfd) {
            if (::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0) {
                ++killed;
                ended.insert(pid);
            }
        });
        if (killed == 0)
            break;
    }
    return static_cast<int>(ended.size());
}

std::vector<std::string> entriesFor(const std::vector<std::string>& owners)
{
    std::vector<std::string> entries;
    for (const auto& owner : owners)
        entries.push_back(entryFor(owner));
    return entries;
}

std::string anyOwnerPrefix()
{
    return std::string(OwnedProcesses::kVariable) + "=" + runToken() + "/";
}

} // namespace

std::string OwnedProcesses::markFor(const std::string& owner)
{
    return runToken() + "/" + owner;
}

std::vector<int> OwnedProcesses::processesOf(const std::vector<std::string>& owners)
{
    std::vector<int> pids;
    if (owners.empty())
        return pids;
    forEachMarked(entriesFor(owners), {}, [&pids](int pid, int) { pids.push_back(pid); });
    return pids;
}

std::vector<int> OwnedProcesses::allProcesses()
{
    std::vector<int> pids;
    forEachMarked({}, anyOwnerPrefix(), [&pids](int pid, int) { pids.push_back(pid); });
    return pids;
}

namespace {

struct Endings {
    std::mutex mutex;
    std::map<std::string, unsigned> ofOwner;
    unsigned ofAll = 0;
};

Endings& endings()
{
    static Endings shared;
    return shared;
}

} // namespace

unsigned OwnedProcesses::endingsOf(const std::string& owner)
{
    auto& counts = endings();
    std::lock_guard lock(counts.mutex);
    auto found = counts.ofOwner.find(owner);
    return counts.ofAll + (found == counts.ofOwner.end() ? 0 : found->second);
}

int OwnedProcesses::endProcessesOf(const std::vector<std::string>& owners)
{
    if (owners.empty())
        return 0;
    {
        auto& counts = endings();
        std::lock_guard lock(counts.mutex);
        for (const auto& owner : owners)
            ++counts.ofOwner[owner];
    }
    return endMarked(entriesFor(owners), {});
}

int OwnedProcesses::endAllProcesses()
{
    {
        auto& counts = endings();
        std::lock_guard lock(counts.mutex);
        ++counts.ofAll;
    }
    return endMarked({}, anyOwnerPrefix());
}

} // namespace core
