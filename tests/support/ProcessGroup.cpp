#include "support/ProcessGroup.h"

#include "support/TestFiles.h"

#include <filesystem>
#include <sstream>

namespace test {

int livingMembers(int processGroup)
{
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        auto stat = readFile(it->path() / "stat");
        // The fields after the command's name: state, parent, process group.
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        int parent = 0, group = 0;
        if (fields >> state >> parent >> group && group == processGroup && state != 'Z')
            ++count;
    }
    return count;
}

bool isLiving(int pid)
{
    auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::vector<int> processesRunning(const std::string& commandLine)
{
    std::vector<int> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        auto line = readFile(it->path() / "cmdline");
        if (!line.empty() && line.back() == '\0')
            line.pop_back();
        for (auto& c : line)
            if (c == '\0')
                c = ' ';
        auto stat = readFile(it->path() / "stat");
        auto close = stat.rfind(')');
        bool zombie = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
        if (line == commandLine && !zombie)
            found.push_back(std::stoi(name));
    }
    return found;
}

} // namespace test
