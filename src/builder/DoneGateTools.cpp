#include "builder/DoneGateTools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace builder {

namespace {

bool isExecutableFile(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Found as the shell finds a command: in the first folder of the list that
// holds it; an empty entry is the working folder, which the hook's is not
// meant to supply, so it is skipped.
bool isOnPath(std::string_view command, std::string_view searchPath)
{
    size_t start = 0;
    while (start <= searchPath.size()) {
        auto end = searchPath.find(':', start);
        if (end == std::string_view::npos)
            end = searchPath.size();
        auto folder = searchPath.substr(start, end - start);
        if (!folder.empty() && isExecutableFile(std::filesystem::path(folder) / command))
            return true;
        start = end + 1;
    }
    return false;
}

struct Tool {
    const char* command;
    const char* package;
};

} // namespace

std::optional<std::string> doneGateToolsProblem(const std::filesystem::path& shell, std::string_view searchPath)
{
    std::vector<Tool> missing;
    if (!isExecutableFile(shell))
        missing.push_back({ "zsh", "zsh" });
    if (!isOnPath("shasum", searchPath))
        missing.push_back({ "shasum", "perl" });
    if (missing.empty())
        return std::nullopt;
    if (missing.size() == 1)
        return std::string("Claude can't check its work without ") + missing[0].command
            + ", which isn't on this computer: install the Debian package " + missing[0].package + ", then try again.";
    return std::string("Claude can't check its work without ") + missing[0].command + " and " + missing[1].command
        + ", which aren't on this computer: install the Debian packages " + missing[0].package + " and "
        + missing[1].package + ", then try again.";
}

} // namespace builder
