#include "platform/ServedAppFile.h"

#include <array>
#include <climits>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kSupportFolder = ".support";
constexpr std::array<std::string_view, 4> kPrivateSupportFiles { "mcp.json", "session-id", "session-meta.json", "pending-note.txt" };

// Where an open file really lies.
std::filesystem::path openedPath(int fd)
{
    char target[PATH_MAX];
    auto link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    return std::filesystem::path(std::string(target, static_cast<size_t>(length)));
}

} // namespace

bool isPrivateAppPath(const std::filesystem::path& relative)
{
    auto normal = relative.lexically_normal();
    for (const auto& part : normal)
        if (part == ".git")
            return true;
    if (normal.parent_path() != std::filesystem::path(kSupportFolder))
        return false;
    auto name = normal.filename().string();
    if (name.find(".tmp-") != std::string::npos)
        return true;
    for (auto privateName : kPrivateSupportFiles)
        if (name == privateName)
            return true;
    return false;
}

core::Result<core::ConfinedFile> openServedAppFile(const std::filesystem::path& folder, const std::string& addressPath)
{
    auto relative = std::filesystem::path(addressPath).relative_path().lexically_normal();
    if (relative.empty() || relative == ".")
        relative = "index.html";
    if (isPrivateAppPath(relative))
        return core::Error((folder / relative).string() + " is not served");
    ASSIGN_OR_RETURN(auto file, core::openConfinedFile(folder, relative));
    std::error_code ec;
    auto root = std::filesystem::canonical(folder, ec);
    auto real = openedPath(file.fd());
    if (ec || real.empty() || isPrivateAppPath(real.lexically_relative(root)))
        return core::Error((folder / relative).string() + " is not served");
    if (file.size() > kServedFileSizeLimit)
        return core::Error((folder / relative).string() + " is larger than " + std::to_string(kServedFileSizeLimit) + " bytes");
    return file;
}

} // namespace platform
