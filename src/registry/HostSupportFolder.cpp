#include "registry/HostSupportFolder.h"

#include "core/Log.h"
#include "registry/AppFolderScan.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace registry {

namespace {

constexpr std::size_t kCopyBufferSize = 64 * 1024;

// Closes the descriptor it holds.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return m_fd; }

private:
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
};

// The names of a path relative to the support folder; none when it is
// empty, absolute or climbs out with "..".
std::optional<std::vector<std::string>> pathParts(const std::filesystem::path& relative)
{
    if (relative.empty() || relative.is_absolute())
        return std::nullopt;
    std::vector<std::string> parts;
    for (const auto& part : relative) {
        auto name = part.string();
        if (name.empty() || name == ".")
            continue;
        if (name == "..")
            return std::nullopt;
        parts.push_back(std::move(name));
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

std::string refusal(const std::filesystem::path& folder)
{
    return "Support folder " + folder.string() + " is not a folder of its own; the host writes nothing there";
}

// The folder `name` of the folder `parent` holds, made first when `make`; a
// link or anything but a folder in its place is refused.
core::Result<Descriptor> openFolderAt(int parent, const std::string& name, bool make, const std::filesystem::path& shown)
{
    if (make && ::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST)
        return core::Error("Support folder " + shown.string() + " could not be made: " + std::strerror(errno));
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return core::Error(refusal(shown));
    return Descriptor(fd);
}

// The folder of `parts` but the last under the support folder of `folder`,
// each step a real folder; `shown` becomes its path.
core::Result<Descriptor> openSupportPath(const std::filesystem::path& folder, const std::vector<std::string>& parts, bool make,
    std::filesystem::path& shown)
{
    if (make) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    Descriptor current(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0)
        return core::Error("Could not open " + folder.string() + ": " + std::strerror(errno));
    shown = folder / kSupportFolderName;
    ASSIGN_OR_RETURN(current, openFolderAt(current.get(), kSupportFolderName, make, shown));
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        shown /= parts[i];
        ASSIGN_OR_RETURN(current, openFolderAt(current.get(), parts[i], make, shown));
    }
    return current;
}

core::Result<void> writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return core::Error(std::strerror(errno));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return core::ok();
}

// Writes the file through a temporary one of the same folder that `fill`
// fills, then renames it over the name.
core::Result<std::filesystem::path> writeThrough(const std::filesystem::path& folder, const std::filesystem::path& relative,
    const std::function<core::Result<void>(int fd)>& fill)
{
    auto parts = pathParts(relative);
    if (!parts)
        return core::Error("Not a file of the support folder: " + relative.string());
    std::filesystem::path shown;
    auto opened = openSupportPath(folder, *parts, true, shown);
    if (!opened.has_value()) {
        core::logLine(opened.error().message());
        return opened.error();
    }
    auto parent = std::move(opened).value();
    const auto& name = parts->back();
    auto target = shown / name;

    static thread_local std::mt19937_64 random { std::random_device {}() };
    auto temporary = name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000);
    int fd = ::openat(parent.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return core::Error("Could not write " + target.string() + ": " + std::strerror(errno));
    auto filled = fill(fd);
    if (filled.has_value() && ::fsync(fd) != 0)
        filled = core::Error(std::strerror(errno));
    if (::close(fd) != 0 && filled.has_value())
        filled = core::Error(std::strerror(errno));
    if (filled.has_value() && ::renameat(parent.get(), temporary.c_str(), parent.get(), name.c_str()) != 0)
        filled = core::Error(std::strerror(errno));
    if (!filled.has_value()) {
        ::unlinkat(parent.get(), temporary.c_str(), 0);
        return core::Error("Could not write " + target.string() + ": " + filled.error().message());
    }
    return target;
}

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

core::Result<std::filesystem::path> writeHostSupportFile(const std::filesystem::path& folder,
    const std::filesystem::path& relative, std::string_view contents)
{
    return writeThrough(folder, relative, [contents](int fd) { return writeAll(fd, contents.data(), contents.size()); });
}

core::Result<std::filesystem::path> copyToHostSupportFile(const std::filesystem::path& folder,
    const std::filesystem::path& relative, const std::filesystem::path& source)
{
    Descriptor input(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (input.get() < 0 || ::fstat(input.get(), &info) != 0)
        return core::Error("Could not read " + source.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return core::Error("Could not read " + source.string() + ": not a file");
    return writeThrough(folder, relative, [&input](int fd) -> core::Result<void> {
        std::vector<char> buffer(kCopyBufferSize);
        while (true) {
            ssize_t got = ::read(input.get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return core::Error(std::strerror(errno));
            if (got == 0)
                return core::ok();
            RETURN_IF_ERROR(writeAll(fd, buffer.data(), static_cast<std::size_t>(got)));
        }
    });
}

std::optional<std::filesystem::path> hostSupportSubfolder(const std::filesystem::path& folder, const std::filesystem::path& relative)
{
    auto parts = pathParts(relative);
    if (!parts)
        return std::nullopt;
    // The folder itself is the last step here.
    parts->push_back(".");
    std::filesystem::path shown;
    auto opened = openSupportPath(folder, *parts, true, shown);
    if (!opened.has_value()) {
        core::logLine(opened.error().message());
        return std::nullopt;
    }
    return shown;
}

std::optional<std::filesystem::path> hostSupportFilePath(const std::filesystem::path& folder, const std::filesystem::path& relative)
{
    auto parts = pathParts(relative);
    if (!parts)
        return std::nullopt;
    std::filesystem::path shown;
    auto opened = openSupportPath(folder, *parts, true, shown);
    if (!opened.has_value()) {
        core::logLine(opened.error().message());
        return std::nullopt;
    }
    const auto& name = parts->back();
    struct stat info {};
    if (::fstatat(opened.value().get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)
        && ::unlinkat(opened.value().get(), name.c_str(), 0) != 0) {
        core::logLine("Could not remove the link " + (shown / name).string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    return shown / name;
}

std::vector<std::string> hostSupportFolderNames(const std::filesystem::path& folder, const std::filesystem::path& relative)
{
    std::vector<std::string> names;
    auto parts = pathParts(relative);
    if (!parts)
        return names;
    // The folder itself is the last step here.
    parts->push_back(".");
    std::filesystem::path shown;
    auto opened = openSupportPath(folder, *parts, false, shown);
    if (!opened.has_value())
        return names;
    auto listed = std::move(opened).value();
    DIR* entries = ::fdopendir(::dup(listed.get()));
    if (!entries)
        return names;
    while (auto* entry = ::readdir(entries)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    ::closedir(entries);
    return names;
}

std::optional<std::uintmax_t> hostSupportFileSize(const std::filesystem::path& folder, const std::filesystem::path& relative)
{
    auto parts = pathParts(relative);
    if (!parts)
        return std::nullopt;
    std::filesystem::path shown;
    auto parent = openSupportPath(folder, *parts, false, shown);
    if (!parent.has_value())
        return std::nullopt;
    // A pipe in its place must not hold the caller.
    Descriptor file(::openat(parent.value().get(), parts->back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uintmax_t>(info.st_size);
}

void removeHostSupportItem(const std::filesystem::path& folder, const std::filesystem::path& relative)
{
    auto parts = pathParts(relative);
    if (!parts)
        return;
    std::filesystem::path shown;
    auto parent = openSupportPath(folder, *parts, false, shown);
    if (!parent.has_value())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(shown / parts->back(), ignored);
}

} // namespace registry
