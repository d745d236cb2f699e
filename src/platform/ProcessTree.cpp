#include "platform/ProcessTree.h"

#include "core/Process.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {

namespace {

// Deeper than any real chain of parents; ends a loop in a racing tree.
constexpr int kMostParents = 256;

std::string folderOf(int pid)
{
    return "/proc/" + std::to_string(pid);
}

std::string readWhole(const std::string& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

} // namespace

std::optional<int> ProcessTree::parentOf(int pid)
{
    auto fields = core::procStatFields(folderOf(pid) + "/stat");
    if (fields.size() < 2)
        return std::nullopt;
    int parent = 0;
    const auto& text = fields[1];
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parent);
    if (error != std::errc() || parent <= 0)
        return std::nullopt;
    return parent;
}

std::optional<std::string> ProcessTree::programOf(int pid)
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink(folderOf(pid) + "/exe", error);
    if (!error && !executable.empty())
        return executable.string();
    auto name = readWhole(folderOf(pid) + "/comm");
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    if (name.empty())
        return std::nullopt;
    return name;
}

bool ProcessTree::descendsFrom(int pid, int ancestor)
{
    std::optional<int> current = pid;
    for (int step = 0; current && step < kMostParents; ++step) {
        if (*current == ancestor)
            return true;
        if (*current <= 1)
            return false;
        current = parentOf(*current);
    }
    return false;
}

int ProcessTree::topProcess(int pid)
{
    auto program = programOf(pid);
    if (!program)
        return pid;
    int top = pid;
    for (int step = 0; step < kMostParents; ++step) {
        auto parent = parentOf(top);
        if (!parent || *parent <= 1 || programOf(*parent) != program)
            break;
        top = *parent;
    }
    return top;
}

std::optional<std::string> ProcessTree::sandboxAppId(int pid)
{
    // The sandbox's own description, seen through the process's root.
    std::istringstream info(readWhole(folderOf(pid) + "/root/.flatpak-info"));
    bool inApplication = false;
    for (std::string line; std::getline(info, line);) {
        if (!line.empty() && line.front() == '[') {
            inApplication = line == "[Application]";
            continue;
        }
        if (inApplication && line.rfind("name=", 0) == 0 && line.size() > 5)
            return line.substr(5);
    }
    return std::nullopt;
}

} // namespace platform
