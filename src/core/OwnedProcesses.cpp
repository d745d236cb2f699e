#include "core/OwnedProcesses.h"

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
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

// What an owner's entry begins with; its count of endings follows.
std::string entryPrefixFor(const std::string& owner)
{
    return std::string(OwnedProcesses::kVariable) + "=" + runToken() + "/" + owner + "#";
}

// The count of endings in an entry of the owner whose prefix is given; none
// for another owner's entry (one whose id only begins alike goes on past the
// count's digits).
std::optional<unsigned> endingsIn(std::string_view entry, std::string_view prefix)
{
    if (!entry.starts_with(prefix) || entry.size() == prefix.size())
        return std::nullopt;
    unsigned count = 0;
    auto digits = entry.substr(prefix.size());
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return count;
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

using EntryTest = std::function<bool(std::string_view entry)>;

// Whether one of the environment's entries passes the test.
bool carriesMark(std::string_view environment, const EntryTest& marked)
{
    while (!environment.empty()) {
        auto end = environment.find('\0');
        if (marked(environment.substr(0, end)))
            return true;
        if (end == std::string_view::npos)
            break;
        environment.remove_prefix(end + 1);
    }
    return false;
}

// Calls `found` with each living marked process, held by a pidfd so that
// its number can't go to another process in between; the pidfd is closed after.
void forEachMarked(const EntryTest& marked, const std::function<void(int pid, int pidfd)>& found)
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
        if (carriesMark(environmentOf(static_cast<int>(pid)), marked))
            found(static_cast<int>(pid), pidfd);
        ::close(pidfd);
    }
    ::closedir(proc);
}

int endMarked(const EntryTest& marked)
{
    // A process signalled in one round may not have died by the next: it is
    // signalled again but counted once.
    std::set<int> ended;
    for (int round = 0; round < kRounds; ++round) {
        int killed = 0;
        forEachMarked(marked, [&killed, &ended](int pid, int pidfd) {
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

// An entry of one of the owners made before its count of endings reached
// the one given with it.
EntryTest ofOwners(const std::vector<std::pair<std::string, unsigned>>& owners)
{
    std::vector<std::pair<std::string, unsigned>> prefixes;
    for (const auto& [owner, spared] : owners)
        prefixes.emplace_back(entryPrefixFor(owner), spared);
    return [prefixes = std::move(prefixes)](std::string_view entry) {
        return std::any_of(prefixes.begin(), prefixes.end(), [entry](const auto& prefix) {
            auto count = endingsIn(entry, prefix.first);
            return count && *count < prefix.second;
        });
    };
}

EntryTest ofAnyOwner()
{
    return [prefix = std::string(OwnedProcesses::kVariable) + "=" + runToken() + "/"](std::string_view entry) {
        return entry.starts_with(prefix);
    };
}

} // namespace

std::string OwnedProcesses::markFor(const std::string& owner)
{
    return runToken() + "/" + owner + "#" + std::to_string(endingsOf(owner));
}

std::vector<int> OwnedProcesses::processesOf(const std::vector<std::string>& owners)
{
    std::vector<int> pids;
    if (owners.empty())
        return pids;
    std::vector<std::pair<std::string, unsigned>> anyTime;
    for (const auto& owner : owners)
        anyTime.emplace_back(owner, std::numeric_limits<unsigned>::max());
    forEachMarked(ofOwners(anyTime), [&pids](int pid, int) { pids.push_back(pid); });
    return pids;
}

std::vector<int> OwnedProcesses::allProcesses()
{
    std::vector<int> pids;
    forEachMarked(ofAnyOwner(), [&pids](int pid, int) { pids.push_back(pid); });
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

OwnedProcesses::Ending OwnedProcesses::askToEnd(const std::vector<std::string>& owners)
{
    Ending ending;
    auto& counts = endings();
    std::lock_guard lock(counts.mutex);
    for (const auto& owner : owners)
        ending.owners.emplace_back(owner, counts.ofAll + ++counts.ofOwner[owner]);
    return ending;
}

int OwnedProcesses::finish(const Ending& ending)
{
    if (ending.owners.empty())
        return 0;
    return endMarked(ofOwners(ending.owners));
}

int OwnedProcesses::endProcessesOf(const std::vector<std::string>& owners)
{
    return finish(askToEnd(owners));
}

int OwnedProcesses::endAllProcesses()
{
    {
        auto& counts = endings();
        std::lock_guard lock(counts.mutex);
        ++counts.ofAll;
    }
    return endMarked(ofAnyOwner());
}

} // namespace core
