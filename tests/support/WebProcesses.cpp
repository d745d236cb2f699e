#include "support/WebProcesses.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace test {

std::set<pid_t> webProcesses()
{
    std::map<pid_t, pid_t> parents;
    std::set<pid_t> web;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[pid] = parent;
        if (line.substr(open + 1, close - open - 1).starts_with("WebKitWebProces"))
            web.insert(pid);
    }
    std::set<pid_t> ours;
    for (pid_t pid : web) {
        for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
            if (up == ::getpid()) {
                ours.insert(pid);
                break;
            }
        }
    }
    return ours;
}

} // namespace test
