#include "core/FileUtilities.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

Result<std::string> readTextFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return Error("Could not read " + path.string() + ": " + std::strerror(errno));
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad())
        return Error("Could not read " + path.string());
    return contents.str();
}

namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";

bool allDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

} // namespace

Result<void> writeFileAtomically(const std::filesystem::path& path, std::string_view contents, std::filesystem::perms permissions)
{
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    static thread_local std::mt19937_64 random { std::random_device {}() };
    auto temporary = path;
    temporary += std::string(kTemporaryInfix) + std::to_string(getpid()) + "-" + std::to_string(random() % 1000000);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(permissions));
    if (fd < 0)
        return Error("Could not write " + path.string() + ": " + std::strerror(errno));
    const char* data = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            std::string reason = std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return Error("Could not write " + path.string() + ": " + reason);
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return Error("Could not write " + path.string() + ": " + reason);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        return Error("Could not write " + path.string() + ": " + reason);
    }
    return ok();
}

void removeStaleTemporaryFiles(const std::filesystem::path& path)
{
    std::string prefix = path.filename().string() + std::string(kTemporaryInfix);
    std::error_code ec;
    std::filesystem::directory_iterator entries(path.has_parent_path() ? path.parent_path() : ".", ec);
    for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        std::string name = entries->path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        // <file>.tmp-<pid>-<number>
        std::string_view rest = std::string_view(name).substr(prefix.size());
        auto dash = rest.find('-');
        if (dash == std::string_view::npos || !allDigits(rest.substr(0, dash)) || !allDigits(rest.substr(dash + 1)))
            continue;
        pid_t pid = 0;
        auto digits = rest.substr(0, dash);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc() || pid <= 0)
            continue;
        // Alive, or someone else's we may not signal: left alone.
        if (pid == getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        std::error_code removeError;
        std::filesystem::remove(entries->path(), removeError);
    }
}

std::optional<WallTime> fileBirthTime(const std::filesystem::path& path)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &status) != 0 || !(status.stx_mask & STATX_BTIME))
        return std::nullopt;
    return WallTime(std::chrono::duration_cast<WallTime::duration>(
        std::chrono::seconds(status.stx_btime.tv_sec) + std::chrono::nanoseconds(status.stx_btime.tv_nsec)));
}

} // namespace core
