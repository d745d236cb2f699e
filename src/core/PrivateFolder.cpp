#include "core/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

Error systemError(const std::string& what, const std::filesystem::path& path, int error)
{
    return Error(what + " " + path.string() + ": " + std::strerror(error));
}

} // namespace

Result<void> checkPrivateFolder(const std::filesystem::path& folder, CreateFolder create)
{
    if (create == CreateFolder::Yes && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return systemError("could not create", folder, errno);
    // O_NOFOLLOW refuses a link in the folder's place.
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return systemError("could not open", folder, errno);
    struct stat status {};
    Result<void> result = ok();
    if (::fstat(descriptor, &status) != 0)
        result = systemError("could not read", folder, errno);
    else if (status.st_uid != ::geteuid())
        result = Error(folder.string() + " belongs to another user");
    else if ((status.st_mode & 077) != 0 && ::fchmod(descriptor, 0700) != 0)
        result = systemError("could not make private", folder, errno);
    ::close(descriptor);
    return result;
}

Result<void> createPrivateFile(const std::filesystem::path& file)
{
    int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return systemError("could not create", file, errno);
    ::close(descriptor);
    return ok();
}

} // namespace core
