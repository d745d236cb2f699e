#include "builder/RunLeftovers.h"

#include "core/Log.h"
#include "core/Process.h"
#include "core/SecureRandom.h"


#include <array>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace builder {

namespace {

constexpr std::chrono::milliseconds kEndWait { 2000 };
constexpr std::chrono::milliseconds kEndPoll { 20 };

std::string readWhole(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::optional<char> processState(int pid)
{
    auto fields = core::procStatFields("/proc/" + std::to_string(pid) + "/stat");
    if (fields.empty())
        return std::nullopt;
    return fields[0][0];
}

bool carriesToken(int pid, const std::string& marker)
{
    auto environment = readWhole("/proc/" + std::to_string(pid) + "/environ");
    size_t start = 0;
    while (start < environment.size()) {
        auto end = environment.find('\0', start);
        if (end == std::string::npos)
            end = environment.size();
        if (std::string_view(environment).substr(start, end - start) == marker)
            return true;
        start = end + 1;
    }
    return false;
}

// The living (not yet zombie) processes that carry the marker: those of the
// agent's group and any that left it for a group or session of their own.
std::vector<int> runProcesses(const std::string& marker)
{
    std::vector<int> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        int pid = 0;
        auto [stop, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parsed != std::errc() || stop != name.data() + name.size() || pid == ::getpid())
            continue;
        auto state = processState(pid);
        if (!state || *state == 'Z' || *state == 'X')
            continue;
        if (carriesToken(pid, marker))
            found.push_back(pid);
    }
    return found;
}

} // namespace

int endRunProcesses(const RunRecord& record)
{
    if (record.token.empty())
        return 0;
    std::string marker = std::string(kRunTokenVariable) + "=" + record.token;
    auto found = runProcesses(marker);
    for (int pid : found)
        ::kill(pid, SIGKILL);
    auto deadline = std::chrono::steady_clock::now() + kEndWait;
    while (!found.empty() && !runProcesses(marker).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kEndPoll);
    if (!found.empty())
        core::logLine("ZelkAI: ended " + std::to_string(found.size()) + " process(es) an interrupted run left (its agent's group was "
            + std::to_string(record.group) + ")");
    return static_cast<int>(found.size());
}

std::string newRunToken()
{
    auto bytes = core::secureRandomBytes(16);
    if (!bytes.has_value())
        return {};
    std::string token;
    for (unsigned char byte : bytes.value()) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        token += pair;
    }
    return token;
}

} // namespace builder
