#include "registry/Trash.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/Paths.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace registry {

namespace {

// A path as the trash record writes it: bytes outside the unreserved set escaped.
std::string escapedPath(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string escaped;
    for (unsigned char c : path) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (unreserved || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 0xF];
        }
    }
    return escaped;
}

std::string localTimestamp(core::WallTime when)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

} // namespace

core::Result<void> moveToTrash(const std::filesystem::path& item)
{
    std::error_code ec;
    auto absolute = std::filesystem::absolute(item, ec).lexically_normal();
    if (ec || std::filesystem::symlink_status(absolute, ec).type() == std::filesystem::file_type::not_found)
        return core::Error("Nothing to move to the Trash at " + item.string() + ".");

    auto trash = core::env().paths().dataHome / "Trash";
    auto files = trash / "files";
    auto info = trash / "info";
    if (!std::filesystem::exists(trash, ec)) {
        std::filesystem::create_directories(trash, ec);
        std::filesystem::permissions(trash, std::filesystem::perms::owner_all, ec);
    }
    std::filesystem::create_directories(files, ec);
    std::filesystem::create_directories(info, ec);

    // Reserve a name by creating its record exclusively, then move the item under it.
    std::string base = absolute.filename().string();
    for (int n = 1; n < 10000; ++n) {
        std::string name = n == 1 ? base : base + "." + std::to_string(n);
        auto record = info / (name + ".trashinfo");
        int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return core::Error("Could not move " + item.string() + " to the Trash: " + std::strerror(errno));
        }
        ::close(fd);
        if (std::filesystem::symlink_status(files / name, ec).type() != std::filesystem::file_type::not_found) {
            std::filesystem::remove(record, ec);
            continue;
        }
        auto contents = "[Trash Info]\nPath=" + escapedPath(absolute.string())
            + "\nDeletionDate=" + localTimestamp(core::env().loop().wallNow()) + "\n";
        auto written = core::writeFileAtomically(record, contents);
        if (written.has_value()) {
            std::filesystem::rename(absolute, files / name, ec);
            if (!ec)
                return core::ok();
        }
        std::filesystem::remove(record, ec);
        return core::Error("Could not move " + item.string() + " to the Trash.");
    }
    return core::Error("Could not move " + item.string() + " to the Trash: no free name.");
}

} // namespace registry
