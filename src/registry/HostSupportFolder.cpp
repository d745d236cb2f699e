#include "registry/HostSupportFolder.h"

#include "core/Log.h"
#include "registry/AppFolderScan.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace registry {

namespace {

std::optional<std::filesystem::path> checkedSupportFolder(const std::filesystem::path& support)
{
    struct stat info {};
    if (::lstat(support.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        core::logLine("Support folder " + support.string() + " is not a folder of its own; the host writes nothing there");
        return std::nullopt;
    }
    return support;
}

} // namespace

std::optional<std::filesystem::path> existingHostSupportFolder(const std::filesystem::path& folder)
{
    auto support = folder / kSupportFolderName;
    struct stat info {};
    if (::lstat(support.c_str(), &info) != 0)
        return std::nullopt;
    return checkedSupportFolder(support);
}

std::optional<std::filesystem::path> hostSupportFolder(const std::filesystem::path& folder)
{
    auto support = folder / kSupportFolderName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (::mkdir(support.c_str(), 0755) != 0 && errno != EEXIST) {
        core::logLine("Support folder " + support.string() + " could not be made: " + std::strerror(errno));
        return std::nullopt;
    }
    return checkedSupportFolder(support);
}

} // namespace registry
