#include "core/ConfinedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace core {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::string describe(const std::filesystem::path& folder, const std::filesystem::path& relative)
{
    return (folder / relative).string();
}

// Beneath `folder`: openat2 where the kernel has it, else the resolved path
// checked against the resolved folder and opened without following a link.
int openBeneath(const std::filesystem::path& folder, const std::filesystem::path& relative, int flags)
{
    auto inside = relative.relative_path();
    if (inside.empty())
        inside = ".";
    Descriptor root(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        return -1;
#ifdef SYS_openat2
    open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, root.get(), inside.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        return static_cast<int>(fd);
#endif
    std::error_code ec;
    auto base = std::filesystem::canonical(folder, ec);
    if (ec)
        return -1;
    auto target = std::filesystem::weakly_canonical(base / inside, ec);
    if (ec)
        return -1;
    auto baseText = base.string();
    auto targetText = target.string();
    bool beneath = targetText == baseText
        || (targetText.size() > baseText.size() && targetText.compare(0, baseText.size(), baseText) == 0
            && (baseText.back() == '/' || targetText[baseText.size()] == '/'));
    if (!beneath) {
        errno = EXDEV;
        return -1;
    }
    return ::open(target.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
}

Error openError(const std::filesystem::path& folder, const std::filesystem::path& relative)
{
    if (errno == EXDEV || errno == ELOOP)
        return Error(describe(folder, relative) + " leads outside " + folder.string());
    return Error("Could not open " + describe(folder, relative) + ": " + std::strerror(errno));
}

} // namespace

ConfinedFile::ConfinedFile(ConfinedFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_size(other.m_size)
{
}

ConfinedFile& ConfinedFile::operator=(ConfinedFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = other.m_size;
    }
    return *this;
}

ConfinedFile::~ConfinedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int ConfinedFile::release()
{
    return std::exchange(m_fd, -1);
}

Result<ConfinedFile> openConfinedFile(const std::filesystem::path& folder, const std::filesystem::path& relative)
{
    Descriptor fd(openBeneath(folder, relative, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return openError(folder, relative);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return Error("Could not read " + describe(folder, relative) + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return Error(describe(folder, relative) + " is not a regular file");
    // Reads of a regular file never wait; later reads need no special care.
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return ConfinedFile(fd.release(), static_cast<std::uint64_t>(info.st_size));
}

Result<std::string> readConfinedFile(const std::filesystem::path& folder, const std::filesystem::path& relative,
    std::uint64_t limit)
{
    ASSIGN_OR_RETURN(auto file, openConfinedFile(folder, relative));
    if (file.size() > limit)
        return Error(describe(folder, relative) + " is larger than " + std::to_string(limit) + " bytes");
    std::string contents;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(file.fd(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return Error("Could not read " + describe(folder, relative) + ": " + std::strerror(errno));
        }
        if (count == 0)
            break;
        // A file that grows while it is read is held to the same limit.
        if (contents.size() + static_cast<std::uint64_t>(count) > limit)
            return Error(describe(folder, relative) + " is larger than " + std::to_string(limit) + " bytes");
        contents.append(buffer, static_cast<size_t>(count));
    }
    return contents;
}

Result<ConfinedFile> openConfinedFolder(const std::filesystem::path& folder, const std::filesystem::path& relative)
{
    Descriptor fd(openBeneath(folder, relative, O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0)
        return openError(folder, relative);
    return ConfinedFile(fd.release(), 0);
}

} // namespace core
