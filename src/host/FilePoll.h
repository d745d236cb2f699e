#pragma once

#include "core/Timer.h"
#include "host/FolderSnapshot.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace core {
class FolderWatch;
}

namespace host {

// The poll of an app's files while its window is on screen: the folder is
// compared with what it was at the last load, and a change is reported once.
// While it runs, every folder the walk enters is watched by the kernel, whose
// descriptor lies in the main loop: nothing runs while nothing changes, and
// 0.5 s after a watched folder saw a change of something not hidden (or the
// kernel dropped changes) the folder is walked. The first walk comes 0.5 s
// after the start. When the kernel refuses a watch, there are more than
// kWatchedFolderLimit folders (the app folder counted) or the folder holds
// links (what they point to is not watched), the folder is walked every
// 0.5 s until the next start.
class FilePoll {
public:
    static constexpr std::size_t kWatchedFolderLimit = 1000;

    FilePoll(std::filesystem::path folder, core::EventLoop& loop, std::function<void()> filesChanged);
    ~FilePoll();
    FilePoll(const FilePoll&) = delete;
    FilePoll& operator=(const FilePoll&) = delete;

    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // One poll: reports a change since the last load or the last report.
    void check();
    // The folder as the load that starts now sees it.
    void noteLoad();
    bool changedSinceLoad() const;
    // Whether polls walk only after a change the kernel reported.
    bool isWatching() const { return m_watch != nullptr; }

    // The newest modification date below the folder, hidden items skipped; none
    // when there is no item or the folder cannot be read.
    static std::optional<std::filesystem::file_time_type> newestModificationDate(const std::filesystem::path& folder);

private:
    // Takes what the kernel reported; a change worth a walk is checked soon.
    void readWatch();
    void takeWatchEvents();
    void stopWatching();
    // The folder now; while watching, its folders are watched afresh.
    FolderSnapshot walk();

    std::filesystem::path m_folder;
    core::EventLoop& m_loop;
    std::function<void()> m_filesChanged;
    FolderSnapshot m_lastLoad;
    bool m_reportedLimit = false;
    std::unique_ptr<core::FolderWatch> m_watch;
    core::TaskId m_watchId = 0;
    // Walk at the next poll: nothing is known of what happened before the watch.
    bool m_changed = true;
    bool m_running = false;
    // The next walk while watching; every poll while not.
    core::Timer m_timer;
};

} // namespace host
