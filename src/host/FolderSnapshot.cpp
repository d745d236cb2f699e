#include "host/FolderSnapshot.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace fs = std::filesystem;

namespace {

// 64-bit FNV-1a.
struct Hash {
    uint64_t value = 0xcbf29ce484222325ull;

    void add(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t index = 0; index < size; ++index) {
            value ^= bytes[index];
            value *= 0x100000001b3ull;
        }
    }
    template <typename T>
    void addValue(const T& item) { add(&item, sizeof item); }
};

// Spreads a hash over all bits before it is summed with the others.
uint64_t mixed(uint64_t value)
{
    value += 0x9e3779b97f4a7c15ull;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

fs::file_time_type fileTime(const timespec& time)
{
    auto since = std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    return std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(since));
}

// One pass over the folder, one stat per entry, folded into a signature that
// doesn't depend on the order the entries come in: the sum and the exclusive
// or of every entry's hash of its path, date and size, and their count.
struct Walk {
    FolderSnapshot& snapshot;
    const fs::path& root;
    const FolderSnapshot::Entering& entering;
    std::string relative;
    uint64_t sum = 0;
    uint64_t exclusive = 0;
    size_t entries = 0;

    // Walks the folder open at `fd` (taken over); false once the limit is met.
    bool folder(int fd)
    {
        DIR* directory = ::fdopendir(fd);
        if (!directory) {
            ::close(fd);
            return true;
        }
        bool going = true;
        while (going) {
            dirent* entry = ::readdir(directory);
            if (!entry)
                break;
            const char* name = entry->d_name;
            // Hidden entries, and everything inside hidden folders, never count.
            if (name[0] == '.')
                continue;
            if (entries == FolderSnapshot::kEntryLimit) {
                snapshot.complete = false;
                going = false;
                break;
            }
            going = this->entry(::dirfd(directory), name, entry->d_type);
        }
        ::closedir(directory);
        return going;
    }

    bool entry(int parent, const char* name, unsigned char type)
    {
        ++entries;
        size_t length = relative.size();
        relative += name;
        Hash hash;
        hash.add(relative.data(), relative.size());
        hash.add("", 1);

        // Dates and sizes are those of what a link points to; a link to a
        // folder is not entered.
        struct stat status {};
        bool known = ::fstatat(parent, name, &status, 0) == 0;
        if (known) {
            hash.addValue(status.st_mtim.tv_sec);
            hash.addValue(status.st_mtim.tv_nsec);
            auto time = fileTime(status.st_mtim);
            if (!snapshot.newest || time > *snapshot.newest)
                snapshot.newest = time;
        }
        hash.add("", 1);
        if (known && S_ISREG(status.st_mode))
            hash.addValue(status.st_size);
        uint64_t value = mixed(hash.value);
        sum += value;
        exclusive ^= value;

        bool realFolder = type == DT_DIR;
        bool link = type == DT_LNK;
        if (type == DT_UNKNOWN) {
            struct stat own {};
            bool found = ::fstatat(parent, name, &own, AT_SYMLINK_NOFOLLOW) == 0;
            realFolder = found && S_ISDIR(own.st_mode);
            link = found && S_ISLNK(own.st_mode);
        }
        if (link)
            snapshot.links = true;
        bool going = true;
        if (realFolder) {
            if (entering)
                entering(root / relative);
            int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                relative += '/';
                going = folder(fd);
            }
        }
        relative.resize(length);
        return going;
    }
};

} // namespace

FolderSnapshot FolderSnapshot::of(const fs::path& folder, const Entering& entering)
{
    FolderSnapshot snapshot;
    if (entering)
        entering(folder);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return snapshot;
    Walk walk { snapshot, folder, entering };
    walk.folder(fd);
    if (walk.entries == 0)
        return snapshot;
    char digest[64];
    std::snprintf(digest, sizeof digest, "%016" PRIx64 "%016" PRIx64 "-%zu", walk.sum, walk.exclusive, walk.entries);
    snapshot.digest = digest;
    return snapshot;
}

} // namespace host
