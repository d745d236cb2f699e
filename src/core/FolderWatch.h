#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace core {

// Kernel watches (inotify) on folders, read when the owner asks. Each watch
// covers a folder's direct children and the folder itself. Nothing is read on
// its own: the owner reads on its own cadence or when `descriptor()` is readable.
class FolderWatch {
public:
    struct Change {
        // The child that changed, or the watched folder itself.
        std::filesystem::path path;
        // The child's name; empty for the folder itself.
        std::string name;
        // Made in or moved into the folder.
        bool arrived = false;
    };

    // None when the system refuses a watch.
    static std::unique_ptr<FolderWatch> create();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    int descriptor() const { return m_descriptor; }
    enum class Added { Yes, Gone, Refused };
    // Watches a folder; one watched already (also under another name, after a
    // rename) keeps its watch and takes this path. Gone when there is no such
    // folder (any more), refused when the system won't watch it.
    Added add(const std::filesystem::path& folder);
    // The folders watched now.
    std::size_t size() const { return m_folders.size(); }

    // Marks every watch as unconfirmed; `add` confirms one again, and
    // `dropUnconfirmed` removes the watches nobody confirmed since.
    void beginConfirming();
    void dropUnconfirmed();

    // Takes what the kernel has queued, one call per change. False when the
    // kernel dropped changes because its queue was full.
    bool read(const std::function<void(const Change&)>& change);

private:
    explicit FolderWatch(int descriptor) : m_descriptor(descriptor) {}

    struct Folder {
        std::filesystem::path path;
        bool confirmed = true;
    };
    int m_descriptor;
    std::map<int, Folder> m_folders; // by watch descriptor
};

} // namespace core
