#pragma once

#include "core/EventLoop.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace core {
class FolderWatch;
}

namespace bridge {

// Kernel watches on the folders of apps, one per app, read from the main
// loop: when a folder is deleted or moved away, `folderGone` hears its app
// once. Nothing runs while the folders stay. Without a kernel watch nothing
// is noticed.
class AppFolderWatch {
public:
    AppFolderWatch(core::EventLoop& loop, std::function<void(const std::string& appId)> folderGone);
    ~AppFolderWatch();
    AppFolderWatch(const AppFolderWatch&) = delete;
    AppFolderWatch& operator=(const AppFolderWatch&) = delete;

    void watch(const std::string& appId, const std::filesystem::path& folder);
    void forget(const std::string& appId);
    bool isWatching(const std::string& appId) const { return m_folders.count(appId) != 0; }

private:
    void read();
    // Watches exactly the folders of m_folders: a folder moved away keeps a
    // watch on its new place until then.
    void confirm();

    core::EventLoop& m_loop;
    std::function<void(const std::string& appId)> m_folderGone;
    std::map<std::string, std::filesystem::path> m_folders; // by app id
    std::unique_ptr<core::FolderWatch> m_watch;
    core::TaskId m_watchId = 0;
};

} // namespace bridge
