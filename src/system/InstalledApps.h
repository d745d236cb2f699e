#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace core {
class EventLoop;
}

namespace sys {

// One installed program: its desktop entry's Name, its desktop id (without
// ".desktop"), a version (entries carry none, so always empty) and the
// entry file's path.
struct InstalledAppRecord {
    std::string name;
    std::string bundleId;
    std::string version;
    std::string path;
    bool operator==(const InstalledAppRecord&) const = default;
    nlohmann::json toJSON() const;
};

// The desktop's installed programs: the application entries of the XDG data
// folders' applications/ and their subfolders, hidden and NoDisplay entries
// left out, the first of equal ids winning in XDG order; sorted by name,
// case ignored, equal names in scan order. The entries are read again only
// when a folder or entry file changed, appeared or went away.
class InstalledApps {
public:
    // The one list the program keeps.
    static InstalledApps& shared();

    // May be called from any thread; reads the folders and may wait for
    // another call's reading.
    std::vector<InstalledAppRecord> installedApps();
    // installedApps() on a worker, answered on `mainLoop`.
    void listOnWorker(core::EventLoop& mainLoop, std::function<void(std::vector<InstalledAppRecord>)> done);

    // The applications/ folders of XDG_DATA_HOME and XDG_DATA_DIRS, in order.
    static std::vector<std::filesystem::path> applicationFolders();

    // Path → modification time of every folder and file scanned.
    using Stamps = std::map<std::string, std::filesystem::file_time_type>;

private:

    std::mutex m_lock;
    bool m_scanned = false;
    Stamps m_stamps;
    std::vector<InstalledAppRecord> m_records;
};

} // namespace sys
